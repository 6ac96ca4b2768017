// The SAT component against the emulator of the device library: what a
// sale, its cancellation and the status report bring back, and how each
// failure of the device reaches the caller.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <set>

#include "DecimalTeste.h"
#include "QtPrint.h"
#include "SimSAT.h"
#include "fiscal/nfce/AssinaturaXml.h"
#include "fiscal/sat/ComponenteSAT.h"
#include "fiscal/sat/ExtratoSAT.h"

namespace {
// A component on the emulator with its default identity.
struct Sat {
    // Each Sat owns its own emulator, so a case that changes the emulator's controls or state
    // never reaches another test.
    SimSAT sim;
    ComponenteSAT sat;
    QByteArray codigo = SimSAT::kCodigo;
    QByteArray signAC = SimSAT::kSignAC;

    Sat()
    {
        sat.Config.NomeDLL = SimSAT::biblioteca();
        sat.Config.ide_numeroCaixa = 1;
        sat.Config.ide_tpAmb = 2;
        sat.Config.ide_CNPJ = SimSAT::kCnpjSH;
        sat.Config.emit_CNPJ = SimSAT::kEmitCNPJ;
        sat.Config.emit_IE = "111.111.111.111";
        sat.Config.infCFe_versaoDadosEnt = "0.0700";
        // Both callbacks capture this and read the fields at call time, so a case can change
        // codigo or signAC after construction and still have it take effect. For the same reason a
        // Sat must not be copied or moved, or the callbacks would point at the old object.
        sat.OnGetcodigoDeAtivacao = [this] { return codigo; };
        sat.OnGetsignAC = [this] { return signAC; };
        // The library is loaded in the constructor, so every Sat starts with a device that is
        // ready to take a sale.
        sat.Inicializar();
    }

    // Two items (one with a discount) paid in cash and by card.
    void montarVenda(const QString& cpf = "12345678909")
    {
        // Resets CFe first, so a second call builds a new sale instead of adding to the previous
        // one.
        sat.InicializaCFe();
        DadosCFe& c = sat.CFe;
        c.destCPF = cpf;
        c.destxNome = "CONSUMIDOR";
        ItemCFe a;
        a.nItem = 1;
        a.cProd = "1";
        a.cEAN = "7891234000019";
        a.xProd = "ARROZ & FEIJAO <1KG>";
        a.NCM = "10063021";
        a.CFOP = "5102";
        a.uCom = "UN";
        a.qCom = D("2");
        a.vUnCom = D("4.99");
        a.vItem12741 = D("1.80");
        a.CST = "00";
        a.pICMS = D("18");
        a.PIS_CST = "01";
        a.PIS_vBC = D("9.98");
        a.pPIS = D("0.0065");
        a.COFINS_CST = "01";
        a.COFINS_vBC = D("9.98");
        a.pCOFINS = D("0.03");
        // b starts as a copy of a and changes only the fields that differ: a fractional quantity,
        // a discount and other tax codes.
        ItemCFe b = a;
        b.nItem = 2;
        b.cProd = "2";
        b.xProd = "FEIJAO";
        b.qCom = D("0.750");
        b.vUnCom = D("12.90");
        b.vDesc = D("0.50");
        b.CST = "60";
        b.PIS_CST = "04";
        b.COFINS_CST = "04";
        c.det = {a, b};
        c.vCFeLei12741 = D("2.50");
        // Two payments of 10.00 add up to 20.00 against a total of 19.16, which leaves the change
        // of 0.84 checked later.
        c.pgto = {{"01", D("10.00"), {}}, {"03", D("10.00"), "999"}};
        c.infCpl = "PDV: 001 Op: 1";
    }
};

// Builds the check digit from the right, with weights 2 to 9 that wrap back to 2. For "12": 2×2 +
// 1×3 = 7, and 7 % 11 = 7 gives 11 − 7 = 4.
int digitoModulo11(const QString& chave43)
{
    int soma = 0, peso = 2;
    for (int i = int(chave43.size()) - 1; i >= 0; --i) {
        soma += chave43[i].digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    // A remainder of 0 or 1 gives digit 0. For example, a sum of 22 or 23 yields 0.
    return soma % 11 < 2 ? 0 : 11 - soma % 11;
}
}  // namespace

TEST(ComponenteSAT, VendaAceitaTrazOCupomNumeradoTotalizadoEAssinado)
{
    Sat s;
    s.montarVenda();
    const QByteArray dados = s.sat.CFe.GerarXML(true);
    // the application's tags only: the device fills the rest
    for (const char* t : {"<cUF>", "<nCFe>", "<vCFe>", "<vProd>", "Id=", "<assinaturaQRCODE>", "<vTroco>"})
        EXPECT_FALSE(dados.contains(t)) << t;
    // The IE was set with dots, so this checks that the punctuation is removed from the data sent.
    EXPECT_TRUE(dados.contains("<IE>111111111111</IE>")) << dados.constData();
    // numeroCaixa was set to 1 and must be padded to three digits.
    EXPECT_TRUE(dados.contains("<numeroCaixa>001</numeroCaixa>"));
    // The configured version "0.0700" must be written as "0.07".
    EXPECT_TRUE(dados.contains("versaoDadosEnt=\"0.07\""));

    const RespostaSAT& r = s.sat.EnviarDadosVenda();
    EXPECT_EQ(r.codigoDeRetorno, 6000);
    // An accepted sale is expected to return 12 '|'-separated fields. Indices 8, 9 and 11 are
    // checked below.
    EXPECT_EQ(r.campos.size(), 12) << r.RetornoStr.toStdString();
    const DadosCFe& c = s.sat.CFe;
    ASSERT_TRUE(c.emitido());
    const QString chave = c.chave();
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(r.campos[8], "CFe" + chave);
    // The last digit of the key must match the modulo-11 digit of the first 43 digits.
    EXPECT_EQ(chave.mid(43).toInt(), digitoModulo11(chave.left(43)));
    EXPECT_EQ(chave.mid(20, 2), "59");
    EXPECT_EQ(chave.mid(6, 14), SimSAT::kEmitCNPJ);
    EXPECT_EQ(c.nCFe, 1);
    EXPECT_EQ(c.cDV, chave.mid(43).toInt());
    EXPECT_EQ(c.tpAmb, 2);
    // 2 x 4.99 + 0.750 x 12.90 (9.675 -> 9.68) - 0.50
    EXPECT_EQ(c.det[0].vProd, D("9.98"));
    EXPECT_EQ(c.det[1].vProd, D("9.68"));
    // Item b's vProd of 9.68 minus its 0.50 discount gives 9.18. The total is 9.98 + 9.18 = 19.16.
    EXPECT_EQ(c.det[1].vItem, D("9.18"));
    EXPECT_EQ(c.vCFe, D("19.16"));
    // The payments total 20.00, and 20.00 − 19.16 = 0.84.
    EXPECT_EQ(c.vTroco, D("0.84"));
    // Only item a has CST "00". 18% of 9.98 is 1.7964, which rounds to 1.80. Item b, with CST
    // "60", adds nothing.
    EXPECT_EQ(c.vICMS, D("1.80"));
    // 9.98 × 0.0065 = 0.06487, which rounds to 0.06.
    EXPECT_EQ(c.det[0].vPIS, D("0.06"));
    EXPECT_EQ(c.det[0].xProd, "ARROZ & FEIJAO <1KG>");
    EXPECT_EQ(c.destCPF, "12345678909");
    EXPECT_EQ(r.campos[9], "19.16");
    EXPECT_EQ(r.campos[11], c.assinaturaQRCODE);
    EXPECT_EQ(c.assinaturaQRCODE.size(), 344);

    // the device's signature holds over infCFe, with its own certificate
    const QByteArray xml = s.sat.CFe.AsXMLString();
    // An empty string from VerificarAssinaturaXml means the signature checked out.
    EXPECT_EQ(VerificarAssinaturaXml(xml, "infCFe"), QString());
    EXPECT_TRUE(xml.contains("<DigestValue>" + c.DigestValue.toUtf8() + "</DigestValue>"));
    EXPECT_TRUE(xml.contains("rsa-sha256"));
    QByteArray adulterado = xml;
    // Changing one value inside infCFe must make the verification return an error text.
    adulterado.replace("<vCFe>19.16</vCFe>", "<vCFe>1.16</vCFe>");
    EXPECT_NE(VerificarAssinaturaXml(adulterado, "infCFe"), QString());

    // the extract
    const QStringList l = LinhasExtratoSAT(c, ConfigExtratoSAT());
    const QString t = l.join('\n');
    // The CPF must appear formatted as 123.456.789-09, and the item name must keep its & and < >
    // characters as typed.
    for (const QString& s : {QString("Extrato No. 000001"), QString("CUPOM FISCAL ELETRÔNICO - SAT"),
                             QString("= T E S T E ="), QString("CPF/CNPJ do Consumidor: 123.456.789-09"),
                             QString("ARROZ & FEIJAO <1KG>"), FormatarChaveCFe(chave), QString("SAT No. 900004019"),
                             QString("Cartão de Crédito"), QString("Lei Fed. 12.741/2012"),
                             QString("\"De olho na nota\"")})
        EXPECT_TRUE(t.contains(s)) << s.toStdString() << "\n" << t.toStdString();
    EXPECT_TRUE(l.contains("<ce><qrcode>" + c.DadosQRCode() + "</qrcode></ce>"));
    // The QR data has five '|'-separated fields: the key, the emission date and time run together,
    // the total, the CPF, and one more after them.
    EXPECT_EQ(c.DadosQRCode().split('|').size(), 5);
    EXPECT_TRUE(c.DadosQRCode().startsWith(chave + "|" + c.dEmi.toString("yyyyMMdd") + c.hEmi.toString("HHmmss") +
                                           "|19.16|12345678909|"));
    // The total uses a comma as the decimal mark and is padded with one or more spaces after "R$".
    EXPECT_TRUE(QRegularExpression("<n>TOTAL R\\$ +19,16</n>").match(t).hasMatch()) << t.toStdString();
    EXPECT_TRUE(QRegularExpression("Troco R\\$ +0,84").match(t).hasMatch());
    // The extract must end with the cut tag, so nothing can be printed after the cut.
    EXPECT_EQ(l.last(), "</corte_total>");

    // the numbering survives the library being unloaded and loaded again
    s.sat.Desinicializar();
    s.sat.Inicializar();
    // An empty CPF produces a sale with no consumer CPF, and destCPF comes back empty.
    s.montarVenda("");
    s.sat.EnviarDadosVenda();
    EXPECT_EQ(s.sat.CFe.nCFe, 2);
    EXPECT_TRUE(s.sat.CFe.destCPF.isEmpty());
    EXPECT_EQ(s.sim.estado()["nCFe"].toInt(), 2);
}

TEST(ComponenteSAT, CadaFalhaDoDispositivoChegaComSuaRazao)
{
    // One failure scenario: the emulator controls to apply, an optional change to the Sat before
    // the sale, and the expected reason, return code and text fragment.
    struct Caso {
        const char* nome;
        QJsonObject controle;
        std::function<void(Sat&)> preparar;
        MotivoSAT motivo;
        int codigo;
        const char* trecho;
    };
    const std::vector<Caso> casos{
        {"rejeitada", {{"rejeitarProxima", QJsonObject{{"codigo", "1234"}, {"mensagem", "NCM invalido"}}}}, {},
         MotivoSAT::Rejeitada, 6010, "Rejeicao: 1234 - NCM invalido"},
        {"ocupada", {{"ocupado", 10}}, {}, MotivoSAT::Ocupado, 6098, "SAT em processamento"},
        {"lixo", {{"lixo", true}}, {}, MotivoSAT::RespostaInvalida, 0, "Resposta do SAT não reconhecida"},
        {"desconectado", {{"offline", true}}, {}, MotivoSAT::CodigoRetorno, 6099, "06099"},
        {"bloqueado", {{"bloqueado", true}}, {}, MotivoSAT::CodigoRetorno, 6008, "06008"},
        {"codigo errado", {}, [](Sat& s) { s.codigo = "99999999"; }, MotivoSAT::CodigoRetorno, 6001, "06001"},
        {"signAC de outro AC", {}, [](Sat& s) { s.signAC = "OUTRA ASSINATURA"; }, MotivoSAT::CodigoRetorno, 6004,
         "Vinculo do AC"},
        {"emitente de outra loja", {}, [](Sat& s) { s.sat.Config.emit_CNPJ = "12345678000195"; },
         MotivoSAT::Rejeitada, 6010, "Rejeicao: 1220"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Sat s;
        // Cases that fail through preparar pass an empty control object, which leaves the emulator
        // in its normal behaviour.
        s.sim.controle(c.controle);
        if (c.preparar) c.preparar(s);
        s.montarVenda();
        try {
            s.sat.EnviarDadosVenda();
            // Reached only if EnviarDadosVenda returns normally, which counts as a failure of the
            // case.
            ADD_FAILURE() << "accepted";
        } catch (const ErroSAT& e) {
            EXPECT_EQ(e.motivo(), c.motivo) << e.texto().toStdString();
            EXPECT_EQ(e.codigoDeRetorno(), c.codigo);
            EXPECT_TRUE(e.texto().contains(c.trecho)) << e.texto().toStdString();
        }
        EXPECT_FALSE(s.sat.CFe.emitido());
        // nothing was issued; the raw answer is kept for the sale row
        EXPECT_EQ(s.sim.estado()["nCFe"].toInt(), 0);
        // Even the "lixo" case, whose answer cannot be parsed, must keep the raw text in Resposta.
        EXPECT_FALSE(s.sat.Resposta.RetornoStr.isEmpty());
    }
}

TEST(ComponenteSAT, OcupadoUmaVezETentadoDeNovoComOutraSessao)
{
    Sat s;
    // The device reports busy exactly once, so the component must retry and succeed on the second
    // attempt.
    s.sim.controle({{"ocupado", 1}});
    s.montarVenda();
    s.sat.EnviarDadosVenda();
    EXPECT_TRUE(s.sat.CFe.emitido());
    const QStringList envios = s.sim.chamadasDe("EnviarDadosVenda");
    // Exactly two calls must reach the emulator, which shows the component stops retrying once it
    // gets 06000.
    ASSERT_EQ(envios.size(), 2);
    EXPECT_TRUE(envios[0].endsWith(" 06098"));
    EXPECT_TRUE(envios[1].endsWith(" 06000"));
    // In each logged call the second space-separated token holds the session, and the retry must
    // use a different one.
    EXPECT_NE(envios[0].split(' ')[1], envios[1].split(' ')[1]);
}

TEST(ComponenteSAT, RespostaDaVendaPerdidaEPedidaPelaSessaoSemEmitirOutroCupom)
{
    Sat s;
    // The emulator issues the coupon but drops the answer. The component must recover it by asking
    // about the session instead of sending the sale again.
    s.sim.controle({{"perderRespostaVenda", true}});
    s.montarVenda();
    s.sat.EnviarDadosVenda();
    EXPECT_TRUE(s.sat.CFe.emitido());
    EXPECT_EQ(s.sat.CFe.nCFe, 1);
    // The counter stays at 1, so the recovery did not issue a second coupon.
    EXPECT_EQ(s.sim.estado()["nCFe"].toInt(), 1);
    const QStringList consultas = s.sim.chamadasDe("ConsultarNumeroSessao");
    ASSERT_EQ(consultas.size(), 1);
    EXPECT_EQ(s.sat.Resposta.codigoDeRetorno, 6000);
}

TEST(BibliotecaSAT, ArquivoAusenteInvalidoOuSemAsFuncoesDoPadrao)
{
    QTemporaryDir dir;
    const QString texto = dir.filePath("sat.so");
    QFile f(texto);
    f.open(QIODevice::WriteOnly);
    f.write("nao sou uma biblioteca");
    f.close();
    // A missing file, an empty path and a directory all count as an absent library. A text file
    // counts as invalid. A library that loads but lacks the standard's functions gives
    // FuncaoAusente.
    const std::pair<QString, MotivoSAT> casos[] = {
        {dir.filePath("nao-existe.so"), MotivoSAT::BibliotecaAusente},
        {QString(), MotivoSAT::BibliotecaAusente},
        {dir.path(), MotivoSAT::BibliotecaAusente},
        {texto, MotivoSAT::BibliotecaInvalida},
        {QStringLiteral(VELMORA_PGWEBSIM), MotivoSAT::FuncaoAusente},
    };
    for (const auto& [caminho, motivo] : casos) {
        SCOPED_TRACE(caminho.toStdString());
        ComponenteSAT sat;
        sat.Config.NomeDLL = caminho;
        try {
            sat.Inicializar();
            ADD_FAILURE() << "loaded";
        } catch (const ErroSAT& e) {
            EXPECT_EQ(e.motivo(), motivo) << e.texto().toStdString();
        }
        EXPECT_FALSE(sat.Inicializado());
        // After a failed load, every device call must throw instead of using a half-loaded
        // library.
        EXPECT_THROW(sat.ConsultarStatusOperacional(), ErroSAT);
    }
    // the MF-e model has no library to load
    ComponenteSAT mfe;
    mfe.Config.NomeDLL = SimSAT::biblioteca();
    // Even with a valid library path, Modelo 3 must refuse to initialise.
    mfe.Config.Modelo = 3;
    EXPECT_THROW(mfe.Inicializar(), ErroSAT);
    EXPECT_FALSE(mfe.Inicializado());
}

TEST(ComponenteSAT, CancelaSoAUltimaVendaDentroDeTrintaMinutos)
{
    Sat s;
    s.montarVenda();
    s.sat.EnviarDadosVenda();
    const DadosCFe primeira = s.sat.CFe;
    s.montarVenda("");
    s.sat.EnviarDadosVenda();
    const DadosCFe segunda = s.sat.CFe;

    // the first is no longer the last
    s.sat.CFe = primeira;
    s.sat.CFe2CFeCanc();
    try {
        s.sat.CancelarUltimaVenda();
        ADD_FAILURE() << "cancelled a sale that was not the last";
    } catch (const ErroSAT& e) {
        EXPECT_EQ(e.codigoDeRetorno(), 7002);
    }

    s.sat.CFe = segunda;
    s.sat.CFe2CFeCanc();
    const QByteArray dados = s.sat.CFeCanc.GerarXML();
    // The cancellation data refers to the sale by its Id in chCanc and carries the same signAC.
    EXPECT_TRUE(dados.contains("chCanc=\"" + segunda.Id.toUtf8() + "\"")) << dados.constData();
    EXPECT_TRUE(dados.contains("<signAC>" + QByteArray(SimSAT::kSignAC) + "</signAC>"));
    const RespostaSAT& r = s.sat.CancelarUltimaVenda();
    EXPECT_EQ(r.codigoDeRetorno, 7000);
    const DadosCFeCanc& canc = s.sat.CFeCanc;
    EXPECT_EQ(canc.chCanc, segunda.Id);
    EXPECT_EQ(canc.chave().size(), 44);
    EXPECT_NE(canc.chave(), segunda.chave());
    // The cancellation takes the device's next number after the two sales, so it gets 3 and gets
    // its own key.
    EXPECT_EQ(canc.nCFe, 3);
    EXPECT_EQ(canc.vCFe, segunda.vCFe);
    EXPECT_TRUE(canc.dEmi.isValid());
    EXPECT_EQ(canc.dEmiVenda, segunda.dEmi);
    EXPECT_EQ(VerificarAssinaturaXml(canc.AsXMLString(), "infCFe"), QString());
    const QString t = LinhasExtratoCancelamentoSAT(canc, ConfigExtratoSAT()).join('\n');
    for (const QString& x : {QString("CANCELAMENTO"), QString("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO"),
                             FormatarChaveCFe(segunda.chave()), FormatarChaveCFe(canc.chave()),
                             "<qrcode>" + canc.DadosQRCode() + "</qrcode>"})
        EXPECT_TRUE(t.contains(x)) << x.toStdString() << "\n" << t.toStdString();

    // already cancelled
    s.sat.CFe2CFeCanc();
    EXPECT_THROW(s.sat.CancelarUltimaVenda(), ErroSAT);

    // a third sale, cancelled 31 minutes later by the device's clock
    s.montarVenda();
    s.sat.EnviarDadosVenda();
    // Moves the emulator's clock forward 31 × 60 = 1860 seconds, past the 30-minute window, before
    // the cancellation is built.
    s.sim.controle({{"relogioSegundos", 31 * 60}});
    s.sat.CFe2CFeCanc();
    try {
        s.sat.CancelarUltimaVenda();
        ADD_FAILURE() << "cancelled past the time limit";
    } catch (const ErroSAT& e) {
        EXPECT_EQ(e.motivo(), MotivoSAT::Rejeitada);
        EXPECT_EQ(e.codigoDeRetorno(), 7007);
        EXPECT_TRUE(e.texto().contains("1412")) << e.texto().toStdString();
    }
    // a sale never issued has nothing to cancel
    s.sat.InicializaCFe();
    EXPECT_THROW(s.sat.CFe2CFeCanc(), ErroSAT);
}

TEST(ComponenteSAT, StatusOperacionalComOsCamposDoDispositivo)
{
    Sat s;
    const StatusSAT& st = s.sat.ConsultarStatusOperacional();
    EXPECT_EQ(s.sat.Resposta.codigoDeRetorno, 10000);
    // The status query is expected to return 28 fields.
    EXPECT_EQ(s.sat.Resposta.campos.size(), 28);
    EXPECT_EQ(st.NSERIE, "900004019");
    EXPECT_EQ(st.STATUS_LAN, "CONECTADO");
    EXPECT_EQ(st.LAN_MAC, "30:40:03:19:19:40");
    EXPECT_TRUE(st.DH_ATUAL.isValid());
    EXPECT_LE(qAbs(st.DH_ATUAL.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_TRUE(st.CERT_EMISSAO.isValid());
    EXPECT_GT(st.CERT_VENCIMENTO, st.CERT_EMISSAO);
    EXPECT_EQ(st.ESTADO_OPERACAO, 0);
    EXPECT_EQ(st.estadoOperacaoTexto(), "DESBLOQUEADO");
    // Before any sale, the last-coupon field holds 44 zeros. After a sale it holds that sale's
    // key.
    EXPECT_EQ(st.ULTIMO_CFe, QString(44, '0'));
    s.montarVenda();
    s.sat.EnviarDadosVenda();
    EXPECT_EQ(s.sat.ConsultarStatusOperacional().ULTIMO_CFe, s.sat.CFe.chave());

    // an unplugged device: the status query itself fails
    s.sim.controle({{"offline", true}});
    EXPECT_THROW(s.sat.ConsultarStatusOperacional(), ErroSAT);
    // An empty control object clears the offline flag, and the next query succeeds again.
    s.sim.controle({});
    EXPECT_NO_THROW(s.sat.ConsultarStatusOperacional());
    // no function ever got the activation code into the emulator's log
    for (const QString& l : s.sim.chamadas()) EXPECT_FALSE(l.contains(SimSAT::kCodigo)) << l.toStdString();
}

TEST(NumerosSessao, SeisDigitosSemRepetirEntreOsUltimos100)
{
    NumerosSessao aleatorios;
    std::deque<int> janela;
    for (int i = 0; i < 5000; ++i) {
        const int n = aleatorios.proximo();
        // Each session number must have six digits, from 100000 to 999999 inclusive.
        ASSERT_GE(n, 100000);
        ASSERT_LE(n, 999999);
        ASSERT_EQ(std::find(janela.begin(), janela.end(), n), janela.end()) << n;
        janela.push_back(n);
        // The deque keeps only the last 100 numbers, so a repeat is allowed once a value has left
        // that window.
        if (janela.size() > 100) janela.pop_front();
    }
    // a draw that keeps coming back to the same few numbers
    int k = 0;
    // The injected draw cycles through just 150 values, from 100000 to 100149. The class must
    // still give 100 distinct numbers.
    NumerosSessao poucos([&] { return 100000 + (k++ % 150); });
    std::set<int> primeiros;
    for (int i = 0; i < 100; ++i) primeiros.insert(poucos.proximo());
    EXPECT_EQ(primeiros.size(), 100u);
    EXPECT_EQ(primeiros.count(poucos.proximo()), 0u);
}

TEST(DadosCFe, CupomCarregadoVoltaComoVeioEDadosDeVendaSaoRelidos)
{
    Sat s;
    s.montarVenda();
    const QByteArray dados = s.sat.CFe.GerarXML(true);
    DadosCFe lido;
    lido.SetXMLString(dados);
    EXPECT_FALSE(lido.emitido());
    ASSERT_EQ(lido.det.size(), 2u);
    // "0.750" read back compares equal to 0.75, because D compares decimal values rather than
    // text.
    EXPECT_EQ(lido.det[1].qCom, D("0.75"));
    EXPECT_EQ(lido.det[1].vDesc, D("0.50"));
    EXPECT_EQ(lido.pgto[1].cMP, "03");
    EXPECT_EQ(lido.destCPF, "12345678909");
    // Both the stored XML and the regenerated sale data must be byte-for-byte the same as the
    // input.
    EXPECT_EQ(lido.AsXMLString(), dados);
    EXPECT_EQ(lido.GerarXML(true), dados);

    DadosCFe x;
    // A root other than CFe and a truncated document must both be rejected with ErroSAT.
    EXPECT_THROW(x.SetXMLString("<NFe/>"), ErroSAT);
    EXPECT_THROW(x.SetXMLString("<CFe><infCFe>"), ErroSAT);
    // EhCFeCanc recognises a cancellation by its CFeCanc root and rejects the sale's own data.
    EXPECT_TRUE(EhCFeCanc("<?xml version=\"1.0\"?><CFeCanc><infCFe/></CFeCanc>"));
    EXPECT_FALSE(EhCFeCanc(dados));
}
