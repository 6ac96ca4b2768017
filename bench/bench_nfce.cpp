// NFC-e of a 10-item sale: build, sign (with the QR code) and check against
// the official schemas, in process, against one RSA-2048 signature measured
// in the same run. The schema and the key are loaded once, as the program
// does. Times are the thread's CPU time: on a shared machine the wall clock
// also counts the other processes, which a checkout terminal does not have.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <ctime>
#include <openssl/evp.h>

#include "CertTeste.h"
#include "DecimalTeste.h"
#include "Medir.h"
#include "fiscal/nfce/ComponenteNFCe.h"
#include "fiscal/nfce/MontarNFCe.h"

namespace {
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

DadosNFCe vendaDezItens()
{
    DadosNFCe d;
    d.cUF = 35;
    d.cNF = 123456;
    d.natOp = "VENDA A CONSUMIDOR - NFC-E";
    d.serie = 1;
    d.nNF = 4567;
    d.dhEmi = QDateTime(QDate(2025, 3, 14), QTime(10, 30, 0), QTimeZone(-3 * 3600));
    d.cMunFG = 3550308;
    d.tpAmb = 2;
    d.CNPJ = "12345678000195";
    d.IE = "110123453002";
    d.xNome = "VELMORA COMERCIO DE ALIMENTOS LTDA";
    d.xFant = "MERCADO VELMORA";
    d.fone = "1133334444";
    d.CEP = "1310100";
    d.xLgr = "AVENIDA PAULISTA";
    d.nro = "1000";
    d.xCpl = "LOJA 1";
    d.xBairro = "BELA VISTA";
    d.xMun = "SAO PAULO";
    d.UF = "SP";
    d.cMun = 3550308;
    d.CRT = 3;
    d.destCPF = "12345678909";
    Decimal total;
    for (int i = 1; i <= 10; ++i) {
        ItemDadosNFCe it;
        it.nItem = i;
        it.cProd = QString::number(i);
        it.codbar = "789123400001" + QString::number(i % 10);
        it.xProd = "PRODUTO DE TESTE NUMERO " + QString::number(i);
        it.NCM = "10063021";
        it.CFOP = "5102";
        it.uCom = "UN";
        it.qCom = Decimal(i % 3 + 1);
        it.vProd = (D("4.67") * it.qCom).round(2);
        it.CST = i % 2 ? "00" : "60";
        it.vBC = i % 2 ? it.vProd : Decimal();
        it.pICMS = i % 2 ? Decimal(18) : Decimal();
        it.vICMS = (it.vBC * D("0.18")).round(2);
        it.CSTPisCofins = "01";
        it.vBCPisCofins = it.vProd;
        it.pPIS = D("0.65");
        it.vPIS = (it.vProd * D("0.0065")).truncate(2);
        it.pCOFINS = Decimal(3);
        it.vCOFINS = (it.vProd * D("0.03")).truncate(2);
        d.vBC += it.vBC;
        d.vICMS += it.vICMS;
        d.vPIS += it.vPIS;
        d.vCOFINS += it.vCOFINS;
        total += it.vProd;
        d.itens.push_back(it);
    }
    d.vProd = total;
    d.vNF = total;
    PagDadosNFCe p;
    p.tPag = "01";
    p.vPag = Decimal(100);
    d.pag.push_back(p);
    d.vTroco = Decimal(100) - total;
    d.infCpl = "PDV: 001 Op: 1\r\nDOCUMENTO DE DEMONSTRACAO\r\nFonte: IBPT\r\n";
    return d;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    CriarCertificadoTeste(dir.filePath("loja.pfx"), 0xABC, 365, "senha");
    ComponenteNFCe nfe;
    nfe.certificado = CertificateStore(dir.path()).porNumeroSerie("ABC");
    nfe.Configuracoes.uf = "SP";
    nfe.Configuracoes.ambiente = 2;
    nfe.Configuracoes.idCSC = "1";
    nfe.Configuracoes.csc = "0123456789ABCDEF0123456789ABCDEF0123";
    const DadosNFCe venda = vendaDezItens();

    auto emitir = [&] {
        nfe.Limpar();
        const NFCeMontada m = MontarNFCe(venda);
        nfe.documento.xml = m.xml;
        nfe.Assinar();
        nfe.Validar();
    };
    // what one signature of the document costs on its own: SHA-1 + RSA-2048
    // over a SignedInfo-sized text with the same key
    const QByteArray signedInfo(560, 'x');
    EVP_PKEY* chave = nfe.certificado.chave();
    auto assinarRsa = [&] {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        unsigned char sig[512];
        size_t n = sizeof sig;
        if (EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, chave) != 1 ||
            EVP_DigestSign(md, sig, &n, reinterpret_cast<const unsigned char*>(signedInfo.constData()),
                           size_t(signedInfo.size())) != 1)
            std::fprintf(stderr, "RSA signature failed\n");
        EVP_MD_CTX_free(md);
    };

    try {
        for (int i = 0; i < 20; ++i) {   // schema parse, key, first allocations
            emitir();
            assinarRsa();
        }
        // interleaved, so both see the same machine load
        std::vector<double> tNfce, tRsa;
        for (int i = 0; i < 501; ++i) {
            double a = cpuMs();
            emitir();
            tNfce.push_back(cpuMs() - a);
            a = cpuMs();
            assinarRsa();
            tRsa.push_back(cpuMs() - a);
        }
        const double nfce = mediana(tNfce), rsa = mediana(tRsa);
        figura("nfce_build_sign_ms", nfce, "ms");
        figura("rsa2048_sign_ms", rsa, "ms");
        figura("nfce_sign_ratio", nfce / rsa, "x");
    } catch (const ErroNFCe& e) {
        std::fprintf(stderr, "NFC-e: %s\n", e.what());
        return 1;
    }
    return 0;
}
