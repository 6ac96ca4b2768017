/*
 * Describes each control of the terminal settings screen as a caption, a column of the pdv row, a
 * kind and its options, in two static tables: the main area and three sub-pages. CampoPorColuna
 * finds a control in those tables, and LimitesColunas reads from the database catalogue what each
 * column of a table can hold. ConverterCampo checks the operator's text first against the
 * control's choices and then against the column's limits, producing either the value to store or a
 * message. TextoDoValor goes the other way, from a stored value to the text a control shows. The
 * tables are built once, on first use, and shared for the rest of the process.
 */
#include "cash/ConfiguracoesPDV.h"

#include "db/Connection.h"
#include "db/Query.h"
#include "util/Decimal.h"

#include <stdexcept>

bool CampoPDV::segredo() const
{
    // Exact, case-sensitive match on the column name; these three columns are the only ones
    // treated as secrets.
    static const QStringList segredos{"pdvcsc", "pdvpixclientsecret", "pdvsatcodativacao"};
    return segredos.contains(coluna);
}

const QList<CampoPDV>& CamposPrincipais()
{
    // A Lista entry stores the whole item text (e.g. "1 =ppEscPosEpson"), while an Escolha entry
    // alternates a caption and its stored value.
    static const QList<CampoPDV> c{
        {"Número", "pdvnum", CampoPDV::Texto, {}},
        {"Nome", "pdvdes", CampoPDV::Texto, {}},
        {"Cód.Loja", "pdvlojacod", CampoPDV::Texto, {}},
        {"Cód.Caixa", "pdvcxcod", CampoPDV::Texto, {}},
        {"% MAX Sobra/Falta", "pdvvlmaxsobrafalta", CampoPDV::Texto, {}},
        {"Usa gaveta", "pdvusagaveta", CampoPDV::Caixa, {}},
        {"Usa balança", "pdvusabalanca", CampoPDV::Caixa, {}},
        {"Usa RCA", "pdvusarca", CampoPDV::Caixa, {}},
        {"Usa Cli carteira", "pdvusaclientecart", CampoPDV::Caixa, {}},
        {"Imprime pedido G", "pdvimprimeped", CampoPDV::Caixa, {}},
        {"Usa busca de produtos", "pdvusabuscaproduto", CampoPDV::Caixa, {}},
        {"Usa sincronismo", "pdvusasincronismo", CampoPDV::Caixa, {}},
        {"Envia Contigencia", "pdvenvcont", CampoPDV::Caixa, {}},
        {"Usa Desconto", "pdvusadesc", CampoPDV::Caixa, {}},
        {"Desconto nos itens", "pdvambientedesc", CampoPDV::Caixa, {"I", "C"}},
        {"Usa concentrador", "pdvusaconcentrador", CampoPDV::Caixa, {}},
        {"Usa fechamento cego", "pdv_usa_fech_cego", CampoPDV::Caixa, {}},
        // the permission the closings read (the box once edited "Usa TEF")
        {"Fecha caixa pendente", "pdvpermitefecharcaixa", CampoPDV::Caixa, {}},
        {"Pasta sincronismo", "pdvdirsinc", CampoPDV::Texto, {}},
        {"Pasta XML", "pdvdirxml", CampoPDV::Texto, {}},
        {"Impressora DANFE", "pdvimpressoranfce", CampoPDV::Texto, {}},
        {"Modelo", "pdvimpressoramodelo", CampoPDV::Lista,
         {"0 =ppTexto", "1 =ppEscPosEpson", "2 =ppEscBematech", "3 =ppEscDaruma", "4 =ppEscVox", "5 =ppEscDiebold",
          "6 =ppEscEpsonP2", "7 =ppCustomPos", "8 =ppEscPosStar", "9 =ppEscZJiang", "10=ppEscGPrinter",
          "11=ppEscDatecs", "12=ppExterno"}},
        {"Visualiza DANFE antes de imprimir", "pdvpreviewdanfe", CampoPDV::Caixa, {}},
        {"Ambiente SEFAZ", "pdvsefazambiente", CampoPDV::Escolha, {"Produção", "P", "Homologação", "H"}},
        {"Certificado", "pdvcertnumserie", CampoPDV::Texto, {}},
        {"ID CSC", "pdvidcsc", CampoPDV::Texto, {}},
        {"CSC", "pdvcsc", CampoPDV::Texto, {}},
        {"Seq.NF", "pdvseqnf", CampoPDV::Texto, {}},
        {"Série.NF", "pdvserienf", CampoPDV::Texto, {}},
        {"Opnf.NF", "pdvopnfnf", CampoPDV::Texto, {}},
        {"Seq.Doc", "pdvseqdoc", CampoPDV::Texto, {}},
        {"Série.Doc", "pdvseriedoc", CampoPDV::Texto, {}},
        {"Opnf.Doc", "pdvopnfdoc", CampoPDV::Texto, {}},
        {"SSLCryptLib", "pdvnfesslcryptlib", CampoPDV::Lista, {"", "cryNone", "cryOpenSSL", "cryCapicom", "cryWinCrypt"}},
        {"SSLHttpLib", "pdvnfesslhttplib", CampoPDV::Lista,
         {"", "httpNone", "httpWinINet", "httpWinHttp", "httpOpenSSL", "httpIndy"}},
        {"SSLLib", "pdvnfessllib", CampoPDV::Lista,
         {"", "libNone", "libOpenSSL", "libCapicom", "libCapicomDelphiSoap", "libWinCrypt", "libCustom"}},
        {"SSLXmlSignLib", "pdvnfesslxmlsignlib", CampoPDV::Lista,
         {"", "xsNone", "xsXmlSec", "xsMsXml", "xsMsXmlCapicom", "xsLibXml2"}},
        {"SSLType", "pdvnfessltype", CampoPDV::Lista,
         {"", "LT_all,", "LT_SSLv2", "LT_SSLv3", "LT_TLSv1", "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"}},
        {"Informação Complementar", "pdv_inf_compl", CampoPDV::Memo, {}},
    };
    return c;
}

const QList<QList<CampoPDV>>& CamposSubPaginas()
{
    // Three pages in order: SAT, TEF, PIX.
    static const QList<QList<CampoPDV>> c{
        {
            {"Usa SAT", "pdvusasat", CampoPDV::Caixa, {}},
            {"Arq.Log", "pdvsatarqlog", CampoPDV::Texto, {}},
            {"Nome DLL", "pdvsatdll", CampoPDV::Texto, {}},
            {"Código de Ativação", "pdvsatcodativacao", CampoPDV::Texto, {}},
            {"Versão", "pdvsatversao", CampoPDV::Texto, {}},
            {"Modelo SAT", "pdvsatmodelo", CampoPDV::Escolha,
             {"satNenhum", "0", "satDinamico_cdecl", "1", "satDinamico_stdcall", "2", "mfe_Integrador_XML", "3"}},
            {"CNPJ", "pdvsatshcnpj", CampoPDV::Texto, {}},
            {"Assinatura", "pdvsatshassinatura", CampoPDV::Texto, {}},
        },
        {
            {"Usa TEF", "pdvusatef", CampoPDV::Caixa, {}},
            {"Rede Pay&Go Web", "pdvtefrede", CampoPDV::Lista,
             {"REDE", "DEMO", "ITI", "GLOBAL", "CIELO", "STONE", "GETNET", "ADYEN"}},
        },
        {
            {"PSP Atual", "pdvpixpsp", CampoPDV::Lista,
             {"Shipay", "BancoDoBrasil", "Itau", "Santander", "Sicredi", "Sicoob", "PagSeguro", "GerenciaNet",
              "Bradesco", "PixPDV", "Inter", "Ailos", "Matera", "Cielo"}},
            {"Ambiente", "pdvpixambiente", CampoPDV::Escolha, {"Produção", "P", "Homologação", "H"}},
            {"Timeout", "pdvpixtimeout", CampoPDV::Texto, {}},
            {"Chave PIX", "pdvpixchave", CampoPDV::Texto, {}},
            {"Tipo Chave", "pdvpixtipochave", CampoPDV::Lista,
             {"tchNenhuma", "tchEmail", "tchCPF", "tchCNPJ", "tchCelular", "tchAleatoria"}},
            {"Client ID", "pdvpixclientid", CampoPDV::Texto, {}},
            {"Client Secret", "pdvpixclientsecret", CampoPDV::Texto, {}},
        },
    };
    return c;
}

const CampoPDV* CampoPorColuna(const QString& coluna)
{
    // The main area is searched before the sub-pages, so a column listed in both would resolve to
    // its main-area control. The pointer refers into the static tables and stays valid for the
    // whole process.
    for (const CampoPDV& c : CamposPrincipais())
        if (c.coluna == coluna) return &c;
    for (const auto& pagina : CamposSubPaginas())
        for (const CampoPDV& c : pagina)
            if (c.coluna == coluna) return &c;
    return nullptr;
}

QHash<QString, LimiteColuna> LimitesColunas(Connection& c, const QString& tabela)
{
    // Reads every column of the table in the public schema. Coalesce turns a missing length,
    // precision or scale into 0, which ConverterCampo treats as no limit.
    const Result r = c.execParams(QStringLiteral("select column_name, data_type, coalesce(character_maximum_length,0), "
                            "coalesce(numeric_precision,0), coalesce(numeric_scale,0) "
                            "from information_schema.columns where table_schema='public' and table_name=$1"),
                            {Value(tabela)});
    QHash<QString, LimiteColuna> h;
    for (int i = 0; i < r.rows(); ++i) {
        LimiteColuna l;
        const QString tipo = r.value(i, 1).toString();
        // Types not named here (dates, booleans and the like) leave the class as Outro, which
        // ConverterCampo refuses to edit.
        if (tipo == "integer" || tipo == "smallint" || tipo == "bigint") l.classe = LimiteColuna::Inteiro;
        else if (tipo == "numeric") l.classe = LimiteColuna::Numerico;
        else if (tipo == "character" || tipo == "character varying" || tipo == "text") l.classe = LimiteColuna::Texto;
        l.tamanho = r.value(i, 2).toInt();
        l.precisao = r.value(i, 3).toInt();
        l.escala = r.value(i, 4).toInt();
        h.insert(r.value(i, 0).toString(), l);
    }
    return h;
}

namespace {

QString rotulo(const CampoPDV& c) { return "\"" + c.rotulo + "\""; }

}  // namespace

QString ConverterCampo(const CampoPDV& campo, const LimiteColuna& limite, const QString& texto, Value& valor)
{
    QString t = texto;
    // First pass: the text must be one of the control's own choices. For a check box the default
    // pair is "S"/"N", and pdvambientedesc uses "I"/"C".
    switch (campo.tipo) {
    case CampoPDV::Caixa:
        if (t != campo.marcado() && t != campo.desmarcado())
            return "Valor inválido para " + rotulo(campo) + ": " + texto;
        break;
    case CampoPDV::Escolha: {
        bool achou = false;
        // Only the odd positions, which hold the stored values, are compared. For {"Produção",
        // "P", "Homologação", "H"} the texts "P" and "H" pass, and the caption "Produção" is
        // refused.
        for (int i = 1; i < campo.opcoes.size(); i += 2) achou = achou || campo.opcoes[i] == t;
        if (!achou) return "Escolha uma das opções de " + rotulo(campo) + ".";
        break;
    }
    case CampoPDV::Lista:
        // Exact match on the item text. The SSL lists begin with an empty item, so a blank text is
        // accepted for them.
        if (!campo.opcoes.contains(t))
            return "Valor inválido para " + rotulo(campo) + ": \"" + texto + "\" não é uma das opções da lista.";
        break;
    case CampoPDV::Texto:
    case CampoPDV::Memo:
        // the row keeps no blanks around a typed value; a memo keeps its lines
        if (campo.tipo == CampoPDV::Texto) t = t.trimmed();
        break;
    }

    // Second pass: the column's class decides the type of the stored value and the limit that is
    // checked. Caixa, Lista and Escolha texts reach this point untrimmed.
    switch (limite.classe) {
    case LimiteColuna::Inteiro: {
        // A blank text stores NULL, not zero.
        if (t.trimmed().isEmpty()) {
            valor = Value();
            return {};
        }
        bool ok = false;
        // toInt also fails for values outside the int range, and those get the same message as
        // letters.
        const int n = t.trimmed().toInt(&ok);
        if (!ok) return "Valor inválido para " + rotulo(campo) + ": informe um número inteiro (" + texto + ").";
        valor = Value(n);
        return {};
    }
    case LimiteColuna::Numerico: {
        if (t.trimmed().isEmpty()) {
            valor = Value();
            return {};
        }
        std::optional<Decimal> d;
        try {
            // An unparsable text and an overflow both end with an empty optional, and so with the
            // same message.
            d = Decimal::parseBR(t.trimmed().toStdString());
        } catch (const std::overflow_error&) {
            d.reset();   // beyond any column: told below like any other bad number
        }
        if (!d) return "Valor inválido para " + rotulo(campo) + ": informe um número (" + texto + ").";
        // numeric(p, s) holds p - s digits before the point
        const int inteiros = limite.precisao - limite.escala;
        if (limite.precisao > 0 && QString::number(qAbs(d->trunc())).size() > inteiros && d->trunc() != 0)
            return "Valor inválido para " + rotulo(campo) + ": número grande demais (" + texto + ").";
        valor = Value(*d);
        return {};
    }
    case LimiteColuna::Texto:
        // A Texto control is measured after trimming, a Memo with its blanks. For example, 25
        // characters into a length-20 column give "no máximo 20 caracteres (25 informados)."
        if (limite.tamanho > 0 && t.size() > limite.tamanho)
            return "Valor inválido para " + rotulo(campo) + ": no máximo " + QString::number(limite.tamanho) +
                   " caracteres (" + QString::number(t.size()) + " informados).";
        valor = Value(t);
        return {};
    case LimiteColuna::Outro:
        break;
    }
    // Reached only for Outro, whatever the control's kind.
    return "A coluna " + campo.coluna + " não pode ser editada aqui.";
}

QString TextoDoValor(const CampoPDV& campo, const Value& valor)
{
    // NULL shows as an empty text, which is also what ConverterCampo turns back into NULL for a
    // blank number.
    if (valor.isNull()) return {};
    QString t = valor.toString();
    // fixed-width columns come padded; a memo keeps its own line ends
    if (campo.tipo != CampoPDV::Memo) t = t.trimmed();
    else
        while (t.endsWith(' ')) t.chop(1);
    // For a numeric value the text is rebuilt from the decimal, replacing the trimmed text above.
    // Trailing zeros are dropped only while a point remains: "10.00" becomes "10", "0.0700"
    // becomes "0,07", and "100" keeps its zeros.
    if (valor.tipo() == Value::Tipo::Numerico) {
        // "0.0700" reads "0,07": the operator types a comma
        t = QString::fromStdString(valor.toDecimal().toString());
        while (t.contains('.') && (t.endsWith('0') || t.endsWith('.'))) t.chop(1);
        t.replace('.', ',');
    }
    return t;
}
