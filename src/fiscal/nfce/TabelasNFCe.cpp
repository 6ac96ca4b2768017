#include "fiscal/nfce/TabelasNFCe.h"

#include <QRandomGenerator>

#include <array>

QString CstIcms(int cst)
{
    switch (cst) {
    case 10: case 20: case 30: case 40: case 41: case 45: case 50: case 51: case 60:
        return QString::number(cst);
    default:
        return QStringLiteral("00");
    }
}

QString CsosnIcms(int csosn)
{
    switch (csosn) {
    case 101: case 102: case 103: case 201: case 202: case 203: case 300: case 400: case 500: case 900:
        return QString::number(csosn);
    default:
        return {};
    }
}

QString CstPisCofins(int c)
{
    const bool conhecido = (c >= 1 && c <= 9) || (c >= 49 && c <= 56) || (c >= 60 && c <= 67) ||
                           (c >= 70 && c <= 75) || c == 98 || c == 99;
    return conhecido ? QString::number(c).rightJustified(2, '0') : QStringLiteral("01");
}

QString TipoPagamento(const QString& f)
{
    if (f == "DINHEIRO") return "01";
    if (f == "CHEQUE") return "02";
    if (f == "CARTAO CRED" || f == "POS CRED") return "03";
    if (f == "CARTAO DEB" || f == "POS DEB") return "04";
    if (f == "TICKET" || f == "POS TICKET") return "10";
    if (f == "CONVENIO") return "99";
    return "01";   // "VOUCHER" and any other tender count as cash
}

QString DescricaoPagamento(const QString& tPag)
{
    if (tPag == "01") return QStringLiteral("Dinheiro");
    if (tPag == "02") return QStringLiteral("Cheque");
    if (tPag == "03") return QStringLiteral("Cartão de Crédito");
    if (tPag == "04") return QStringLiteral("Cartão de Débito");
    if (tPag == "05") return QStringLiteral("Crédito Loja");
    if (tPag == "10") return QStringLiteral("Vale Alimentação");
    if (tPag == "11") return QStringLiteral("Vale Refeição");
    if (tPag == "17") return QStringLiteral("Pagamento Instantâneo (PIX)");
    return QStringLiteral("Outros");
}

bool PagamentoComCartao(const QString& tPag) { return tPag == "03" || tPag == "04"; }

std::optional<QString> BandeiraCartao(const QString& rede)
{
    const QString r = rede.trimmed();
    if (r == "001") return QStringLiteral("01");
    if (r == "002") return QStringLiteral("02");
    if (r == "003") return QStringLiteral("03");
    if (r == "004") return QStringLiteral("04");
    if (r == "099" || r.isEmpty()) return QStringLiteral("99");
    return std::nullopt;
}

QString CodigoGtin(const QString& codbar)
{
    const QString c = codbar.trimmed();
    if (c.isEmpty()) return QStringLiteral("SEM GTIN");
    for (QChar ch : c)
        if (!ch.isDigit() || ch.unicode() > '9') return QStringLiteral("SEM GTIN");
    const qsizetype n = c.size();
    if (n == 8 || (n >= 12 && n <= 14)) return c;
    return QStringLiteral("SEM GTIN");
}

namespace {
struct UF {
    int codigo;
    const char* sigla;
};
constexpr std::array<UF, 27> kUFs{{{11, "RO"}, {12, "AC"}, {13, "AM"}, {14, "RR"}, {15, "PA"}, {16, "AP"},
                                   {17, "TO"}, {21, "MA"}, {22, "PI"}, {23, "CE"}, {24, "RN"}, {25, "PB"},
                                   {26, "PE"}, {27, "AL"}, {28, "SE"}, {29, "BA"}, {31, "MG"}, {32, "ES"},
                                   {33, "RJ"}, {35, "SP"}, {41, "PR"}, {42, "SC"}, {43, "RS"}, {50, "MS"},
                                   {51, "MT"}, {52, "GO"}, {53, "DF"}}};
}  // namespace

int CodigoUF(const QString& sigla)
{
    const QString s = sigla.trimmed().toUpper();
    for (const UF& u : kUFs)
        if (s == QLatin1String(u.sigla)) return u.codigo;
    return 0;
}

QString SiglaUF(int codigo)
{
    for (const UF& u : kUFs)
        if (u.codigo == codigo) return QString::fromLatin1(u.sigla);
    return {};
}

int DigitoChave(const QString& chave43)
{
    int soma = 0, peso = 2;
    for (qsizetype i = chave43.size() - 1; i >= 0; --i) {
        soma += chave43[i].digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

QString ChaveAcesso(const PartesChave& p)
{
    const QString base = QString::number(p.cUF).rightJustified(2, '0') + p.emissao.toString("yyMM") +
                         p.CNPJ.rightJustified(14, '0') + QString::number(p.mod).rightJustified(2, '0') +
                         QString::number(p.serie).rightJustified(3, '0') +
                         QString::number(p.nNF).rightJustified(9, '0') + QString::number(p.tpEmis) +
                         QString::number(p.cNF % 100000000).rightJustified(8, '0');
    return base + QString::number(DigitoChave(base));
}

bool ChaveValida(const QString& chave)
{
    if (chave.size() != 44) return false;
    for (QChar c : chave)
        if (c < '0' || c > '9') return false;
    return DigitoChave(chave.left(43)) == chave[43].digitValue();
}

bool CodigoNumericoValido(int cNF, int nNF)
{
    if (cNF < 0 || cNF > 99999999 || cNF == nNF) return false;
    const QString s = QString::number(cNF).rightJustified(8, '0');
    bool iguais = true, crescentes = true;
    for (int i = 1; i < s.size(); ++i) {
        const int antes = s[i - 1].digitValue(), agora = s[i].digitValue();
        iguais = iguais && agora == antes;
        crescentes = crescentes && agora == (antes + 1) % 10;
    }
    return !iguais && !crescentes;
}

int SortearCodigoNumerico(int nNF, const std::function<int()>& sorteio)
{
    for (;;) {
        const int cNF = sorteio ? sorteio() : int(QRandomGenerator::system()->bounded(100000000u));
        if (CodigoNumericoValido(cNF, nNF)) return cNF;
    }
}
