// The CF-e of a closed sale through the SAT device.
#include "fiscal/emissao/EmissaoSAT.h"

#include "fiscal/emissao/EmissaoNFCe.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "fiscal/emissao/CarregarNFCe.h"
#include "fiscal/emissao/Registro.h"
#include "fiscal/nfce/TabelasNFCe.h"
#include "util/OperatorPort.h"

namespace {
// The record of an answer closes the sale's open sessions in the same
// statement. The sale's update comes first: its parameters keep their
// numbers, and the answer's is one of them.
QString fechandoSessoes(const QString& sql, int pRetorno)
{
    return "with venda as (" + sql +
           "\nreturning cupcod)\n"
           "update satsessao set satsesresolvida=now(), satsesresposta=coalesce(satsesresposta, :" +
           QString::number(pRetorno) +
           ")\nwhere satsescupcod in (select cupcod from venda) and satsesresolvida is null";
}

const QString kSqlCanceladoSAT = fechandoSessoes(QStringLiteral(
    "update cupom set\n"
    "cupsefazsituacao=:0,\n"
    "cupsefazhorario=:1,\n"
    "cupsefazusuparcod=:2,\n"
    "cupsefazprotocolo=:3,\n"
    "cupsefazmens=:4,\n"
    "cupsefazxml=:5,\n"
    "cupfimhorario=now(),\n"
    "cupcanchorario=now()\n"
    "where cupcod=:6"), 7);

const QString kSqlCancelamentoRecusado = QStringLiteral(
    "update cupom set\n"
    "cupsefazmens=:0,\n"
    "cupsefazxmlretorno=:1\n"
    "where cupcod=:2");

// A column of a result row by name.
struct Linha {
    const Result& r;
    int i;
    Value v(const char* nome) const
    {
        const int c = r.colIndex(nome);
        if (c < 0) throw ErroSAT(QString("Coluna %1 ausente na consulta do CF-e").arg(nome), MotivoSAT::DadosInvalidos);
        return r.value(i, c);
    }
    QString s(const char* nome) const { return v(nome).toString().trimmed(); }
    Decimal d(const char* nome) const { return v(nome).toDecimal(); }
    int n(const char* nome) const
    {
        const Value x = v(nome);
        return x.tipo() == Value::Tipo::Texto ? x.toString().trimmed().toInt() : x.toInt();
    }
};

QString somenteDigitos(const QString& s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit()) r += c;
    return r;
}

// The sale screen's placeholder for a customer nobody identified.
QString informado(const QString& s) { return s.trimmed() == "NAO OBTIDO" ? QString() : s.trimmed(); }

QDateTime momento(QDate d, QTime h) { return d.isValid() ? QDateTime(d, h) : QDateTime::currentDateTime(); }

// An answer lost or unreadable: the device may have done it, so the session stays open.
bool respostaPerdida(const std::exception& e)
{
    const auto* s = dynamic_cast<const ErroSAT*>(&e);
    return s && s->motivo() == MotivoSAT::RespostaInvalida;
}
}  // namespace

EmissaoSAT::EmissaoSAT(PortaVenda& v, Contexto& c, TDM& dm) : venda(v), ctx(c), DM(dm) {}

QString EmissaoSAT::CodigoMeioPagamento(const QString& pagfindes)
{
    const QString f = pagfindes.trimmed();
    if (f == "DINHEIRO") return "01";
    if (f == "CHEQUE") return "02";
    if (f == "CARTAO CRED" || f == "POS CRED") return "03";
    if (f == "CARTAO DEB" || f == "POS DEB") return "04";
    if (f == "TICKET" || f == "POS TICKET") return "10";
    if (f == "CONVENIO" || f == "VOUCHER") return "99";
    return "01";
}

bool EmissaoSAT::usaTEF()
{
    return EncontraValor(DM.FDConnection1, "select coalesce(pdvusatef,'N') from pdv where pdvcod=:0",
                         ctx.CodigoPDVLogado)
               .toString() == "S";
}

void EmissaoSAT::MeuCarregarSAT(int cupom)
{
    venda.AtualizarMeuEstado(EstadoVenda::Danfe);
    Connection& c = DM.FDConnection1;
    ConverterOperacaoNFCe(c, cupom);
    cupomCarregado_ = cupom;
    ComponenteSAT& sat = DM.ACBrSAT1;

    // the sale data is built once: every later attempt sends the same text
    const QString guardado =
        EncontraValor(c, "select cupsefazxmlnaoautorizado from cupom where cupcod=:0", cupom).toString();
    if (guardado.size() > 0) {
        sat.CFe.Limpar();
        sat.CFe.SetXMLString(guardado.toUtf8());
        return;
    }

    if (sat.Config.ide_tpAmb != 2) {
        sat.Resposta = RespostaSAT{};
        try {
            if (!sat.Inicializado()) sat.Inicializar();
            sat.ConsultarStatusOperacional();
        } catch (const std::exception& e) {
            // the build goes on; the panel tells the operator
            qCWarning(lcEmissao, "cupom %d: status do SAT: %s", cupom, qUtf8Printable(DescreverErro(e)));
        }
        if (sat.Resposta.codigoDeRetorno != 10000) venda.setPainel("SAT OFFline");
    }

    const Result cab = sql_OpenQuery(c, SqlCabecalhoFiscal(cupom));
    const Result itens = sql_OpenQuery(c, SqlItensFiscal(cupom));
    const Result pags = sql_OpenQuery(c, SqlPagamentosFiscal(cupom));
    if (cab.rows() == 0)
        throw ErroSAT(QString("Venda %1 sem itens válidos ou sem loja/operação fiscal: CF-e não gerado").arg(cupom),
                      MotivoSAT::DadosInvalidos);
    sat.CFe.Limpar();
    sat.InicializaCFe();
    DadosCFe& cfe = sat.CFe;
    const Linha h{cab, 0};

    // the SAT standard's test emitter in homologation
    const bool homologacao = sat.Config.ide_tpAmb == 2;
    cfe.emitCNPJ = homologacao ? "11111111111111" : h.s("empcnpj");
    cfe.emitIE = homologacao ? "111.111.111.111" : h.s("empie");

    const QString doc = somenteDigitos(h.s("cupclicnpjcpf"));
    if (doc.size() == 14) cfe.destCNPJ = doc;
    else if (doc.size() == 11) cfe.destCPF = doc;
    cfe.destxNome = informado(h.s("cupclides"));

    cfe.xLgr = informado(h.s("cupclirua"));
    cfe.nro = "1";
    cfe.xCpl = h.s("cupcliendercompl");
    cfe.xBairro = h.s("cupclibai");
    cfe.xMun = h.s("cupclimun");
    cfe.UF = h.s("cupcliuf");

    for (int i = 0; i < itens.rows(); ++i) {
        const Linha l{itens, i};
        ItemCFe it;
        it.nItem = l.n("seq");
        it.cProd = l.s("itemprocod");
        it.cEAN = l.s("codbar");
        it.xProd = l.s("itemprodes");
        it.NCM = l.s("itemncm");
        it.CFOP = l.v("itemtribcfopcod").isNull() ? QString() : l.s("itemtribcfopcod");
        it.uCom = l.s("itemproun");
        it.qCom = l.d("itemqt");
        // the device works the item's value out itself: the unit price and
        // the discount are chosen so that it comes to the stored line value
        const ValoresLinhaFiscal v = ValoresLinha(itens, i);
        AjustarValoresItem(it, l.d("itemvltab"), v.bruto, v.liquido);
        it.vItem12741 = l.d("vlicms");
        it.Orig = 0;
        it.CST = CstIcms(l.n("itemtribcst"));
        it.CSOSN = CsosnIcms(l.n("itemtribcsosncod"));
        it.pICMS = l.d("itemtribaliqicms");
        // the sale rows keep percentages; the CF-e takes PIS and COFINS
        // rates as fractions (0.65% is 0.0065)
        it.PIS_CST = CstPisCofins(l.n("itemtribcstpiscofinscod"));
        it.PIS_vBC = l.d("itemtribbcicms");
        it.pPIS = l.d("itemtribaliqpis") / Decimal(100);
        it.COFINS_CST = it.PIS_CST;
        it.COFINS_vBC = it.PIS_vBC;
        it.pCOFINS = l.d("itemtribaliqcofins") / Decimal(100);
        cfe.det.push_back(it);
    }
    cfe.vCFeLei12741 = h.d("t_vicms");
    for (int i = 0; i < pags.rows(); ++i) {
        const Linha l{pags, i};
        cfe.pgto.push_back({CodigoMeioPagamento(l.s("pagfindes")), l.d("pagpago"), {}});
    }
    cfe.infCpl = InfCplFiscal(DM, cab);

    const QByteArray xml = cfe.GerarXML(true);
    ExecutaQuery(c, "update cupom set\ncupsefazchave=:0,\ncupsefazxmlnaoautorizado=:1\nwhere cupcod=:2",
                 {cfe.Id, QString::fromUtf8(xml), cupom});
}

bool EmissaoSAT::MeuImprimirSAT(int cupom, bool imprime)
{
    ComponenteSAT& sat = DM.ACBrSAT1;
    Connection& c = DM.FDConnection1;
    const PortaVenda::Ocupado ocupado(venda, "SAT");

    // a coupon issued before whose record failed is recorded, never sent again
    if (registrarCupomGuardado(cupom)) return true;
    switch (resolverPendentes(cupom, imprime)) {
    case Pendente::Emitido: return true;
    case Pendente::Cancelado:
    case Pendente::Indefinida: return false;
    case Pendente::Nenhuma: break;
    }

    // 1. the device
    sat.Resposta = RespostaSAT{};
    try {
        if (!sat.Inicializado()) sat.Inicializar();
        sat.ConsultarStatusOperacional();
    } catch (const std::exception& e) {
        qCWarning(lcEmissao, "cupom %d: SAT fora de operação: %s", cupom, qUtf8Printable(DescreverErro(e)));
        venda.setPainel("SAT OFFline");
        venda.AtualizarMeuEstado(EstadoVenda::Pagamento);
        if (usaTEF()) {
            try {
                // the cards booked by this sale are kept (the TEF layer never reverses those)
                DM.ACBrTEFD1.CancelarTransacoesPendentes();
            } catch (const std::exception& t) {
                qCWarning(lcEmissao, "TEF: %s", qUtf8Printable(DescreverErro(t)));
            }
        }
    }

    // 2.
    MeuCarregarSAT(cupom);

    // 3. and 4.
    try {
        if (gerenciadorExibirXML && gerenciadorExibirXML())
            Mensagem(QString::fromUtf8(sat.CFe.AsXMLString()), tmInformacao);
        if (!sat.Inicializado()) sat.Inicializar();
        const QByteArray dados = sat.CFe.AsXMLString();
        sat.EnviarDadosVenda(dados, guardarSessao(cupom, "VENDA", dados));
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // 7.
        qCWarning(lcEmissao, "cupom %d: envio ao SAT: %s", cupom, qUtf8Printable(DescreverErro(e)));
        const bool perdida = respostaPerdida(e);
        const QString erro = QString::fromUtf8(e.what());
        const QString minusculo = erro.toLower();
        const QString situacao =
            minusculo.contains("duplicidade") || minusculo.contains("rejeicao") ? "REJEITADO" : "NAO ENVIADO";
        if (minusculo.contains("o conjunto de chaves não está definido"))
            Mensagem("Certificado não encontrado.", tmInformacao);
        const QString numero = EncontraValor(c, "select cupnum from cupom where cupcod=:0", cupom).toString();
        if (venda.tela().cbExibirErroNFCe)
            Mensagem("--> " + numero + ": " + erro, tmAdvertencia);
        else
            Mensagem("CF-e da venda " + numero + " não emitido pelo SAT:\n" + erro +
                         (perdida ? "\nO SAT será consultado sobre esta venda antes de um novo envio." : "") +
                         "\nA venda fica para reenvio no gerenciador de documentos (F8).",
                     tmAdvertencia);
        try {
            ExecutaQuery(c, perdida ? kSqlRegistrar : fechandoSessoes(kSqlRegistrar, 8),
                         {situacao, sat.CFe.Id, QDateTime::currentDateTime(), ctx.CodigoOperadLogado, QString(), erro,
                          QString::fromUtf8(sat.CFe.AsXMLString()), sat.CFe.DigestValue, sat.Resposta.RetornoStr,
                          cupom});
            qCInfo(lcEmissao, "cupom %d: situação fiscal -> %s (SAT)", cupom, qUtf8Printable(situacao));
        } catch (const DbError& d) {
            qCWarning(lcEmissao, "cupom %d: situação %s não gravada: %s", cupom, qUtf8Printable(situacao),
                      qUtf8Printable(DescreverErro(d)));
            venda.exibirErro("A situação fiscal da venda não foi gravada: " + d.texto());
        }
        return false;
    }

    // 5. and 6. The device issued the coupon: a printer that fails must not
    // hide that, so the outcome is recorded and the printer's error follows.
    std::exception_ptr erroImpressao;
    if (imprime) {
        try {
            imprimirCupom();
            if (ctx.UsaTef && ctx.imprimeTEF && DM.ImprimeTEF) DM.ImprimeTEF();
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            qCWarning(lcEmissao, "cupom %d: impressão do extrato: %s", cupom, qUtf8Printable(DescreverErro(e)));
            erroImpressao = std::current_exception();
        }
    }
    try {
        registrarAutorizado(cupom);
    } catch (const DbError& e) {
        const QString arquivo = guardarCupom(cupom);
        Mensagem("O CF-e " + sat.CFe.chave() + " da venda " + QString::number(cupom) +
                     " foi emitido pelo SAT, mas não foi gravado no banco: " + e.texto() + "\nEle foi guardado em " +
                     arquivo + " e será gravado no próximo envio desta venda (não a envie como nova).",
                 tmAdvertencia);
    }
    if (erroImpressao) std::rethrow_exception(erroImpressao);
    return true;
}

void EmissaoSAT::registrarAutorizado(int cupom)
{
    ComponenteSAT& sat = DM.ACBrSAT1;
    EmissaoNFCe::gravarComRetentativa(DM.FDConnection1, fechandoSessoes(kSqlRegistrar, 8),
                         {"AUTORIZADO", sat.CFe.Id, QDateTime::currentDateTime(), ctx.CodigoOperadLogado, QString(),
                          sat.Resposta.mensagemRetorno, QString::fromUtf8(sat.CFe.AsXMLString()), sat.CFe.DigestValue,
                          sat.Resposta.RetornoStr, cupom});
    qCInfo(lcEmissao, "cupom %d: situação fiscal -> AUTORIZADO (SAT), chave %s", cupom, qUtf8Printable(sat.CFe.Id));
}

QString EmissaoSAT::guardarCupom(int cupom)
{
    const QString pasta = ctx.pastaDoBanco("sat");
    QDir().mkpath(pasta);
    const QString arquivo = pasta + "/" + QString::number(cupom) + ".xml";
    const QByteArray xml = DM.ACBrSAT1.CFe.AsXMLString();
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.commit())
        qCWarning(lcEmissao, "cupom %d: CF-e não guardado em %s: %s", cupom, qUtf8Printable(arquivo),
                  qUtf8Printable(f.errorString()));
    return arquivo;
}

bool EmissaoSAT::registrarCupomGuardado(int cupom)
{
    QFile f(ctx.pastaDoBanco("sat/" + QString::number(cupom) + ".xml"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return false;
    ComponenteSAT& sat = DM.ACBrSAT1;
    sat.CFe.SetXMLString(f.readAll());
    f.close();
    sat.Resposta = RespostaSAT{};
    sat.Resposta.codigoDeRetorno = 6000;
    sat.Resposta.mensagemRetorno = "CF-e emitido antes e guardado em arquivo";
    registrarAutorizado(cupom);
    f.remove();
    return true;
}

void EmissaoSAT::imprimirCupom()
{
    PosPrinter& imp = DM.ACBrPosPrinter1;
    imp.Buffer = LinhasExtratoSAT(DM.ACBrSAT1.CFe, DM.ACBrSATExtratoFortes1);
    imp.Imprimir(1);
}

void EmissaoSAT::ImprimirExtrato()
{
    ComponenteSAT& sat = DM.ACBrSAT1;
    if (sat.CFe.emitido()) {
        imprimirCupom();
        return;
    }
    // the sale data reloaded is not a coupon: the one the device returned is printed
    const QByteArray xml = cupomCarregado_ > 0
                               ? EncontraValor(DM.FDConnection1, "select cupsefazxml from cupom where cupcod=:0",
                                               cupomCarregado_)
                                     .toString()
                                     .toUtf8()
                               : QByteArray();
    if (EhCFeCanc(xml)) {
        sat.CFeCanc.SetXMLString(xml);
        DM.ACBrPosPrinter1.Buffer = LinhasExtratoCancelamentoSAT(sat.CFeCanc, DM.ACBrSATExtratoFortes1);
        DM.ACBrPosPrinter1.Imprimir(1);
        return;
    }
    DadosCFe cupom;
    if (!xml.isEmpty()) cupom.SetXMLString(xml);
    if (!cupom.emitido())
        throw ErroSAT(QString("Venda %1 sem CF-e emitido pelo SAT: não há extrato a imprimir.").arg(cupomCarregado_),
                      MotivoSAT::SemCupom);
    DM.ACBrPosPrinter1.Buffer = LinhasExtratoSAT(cupom, DM.ACBrSATExtratoFortes1);
    DM.ACBrPosPrinter1.Imprimir(1);
}

bool EmissaoSAT::CancelarSAT(int cupom)
{
    ComponenteSAT& sat = DM.ACBrSAT1;
    Connection& c = DM.FDConnection1;
    const PortaVenda::Ocupado ocupado(venda, "SAT");
    // a cancellation the device accepted before is recorded, never sent again
    switch (resolverPendentes(cupom, true)) {
    case Pendente::Cancelado: return true;
    case Pendente::Indefinida: return false;
    case Pendente::Emitido:
    case Pendente::Nenhuma: break;
    }
    sat.Resposta = RespostaSAT{};
    try {
        const QString xml = EncontraValor(c, "select cupsefazxml from cupom where cupcod=:0", cupom).toString();
        sat.CFe.Limpar();
        sat.CFe.SetXMLString(xml.toUtf8());
        sat.CFe2CFeCanc();
        if (!sat.Inicializado()) sat.Inicializar();
        sat.CancelarUltimaVenda(guardarSessao(cupom, "CANCELAMENTO", sat.CFeCanc.GerarXML()));
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcEmissao, "cupom %d: cancelamento no SAT: %s", cupom, qUtf8Printable(DescreverErro(e)));
        const QString erro = QString::fromUtf8(e.what());
        const bool perdida = respostaPerdida(e);
        try {
            ExecutaQuery(c, perdida ? kSqlCancelamentoRecusado : fechandoSessoes(kSqlCancelamentoRecusado, 1),
                         {erro, sat.Resposta.RetornoStr, cupom});
        } catch (const DbError& d) {
            qCWarning(lcEmissao, "cupom %d: recusa do cancelamento não gravada: %s", cupom,
                      qUtf8Printable(DescreverErro(d)));
            venda.exibirErro("A recusa do cancelamento não foi gravada: " + d.texto());
        }
        Mensagem("Cancelamento do CF-e não efetuado:\n" + erro +
                     (perdida ? "\nO SAT será consultado sobre este cancelamento na próxima tentativa." : ""),
                 tmAdvertencia);
        return false;
    }

    // accepted: the extract, then the record; a printer failure comes after
    std::exception_ptr erroImpressao;
    try {
        DM.ACBrPosPrinter1.Buffer = LinhasExtratoCancelamentoSAT(sat.CFeCanc, DM.ACBrSATExtratoFortes1);
        DM.ACBrPosPrinter1.Imprimir(1);
    } catch (const std::exception& e) {
        qCWarning(lcEmissao, "cupom %d: impressão do cancelamento: %s", cupom, qUtf8Printable(DescreverErro(e)));
        erroImpressao = std::current_exception();
    }
    registrarCancelado(cupom);
    if (erroImpressao) std::rethrow_exception(erroImpressao);
    return true;
}

void EmissaoSAT::registrarCancelado(int cupom)
{
    ComponenteSAT& sat = DM.ACBrSAT1;
    EmissaoNFCe::gravarComRetentativa(DM.FDConnection1, kSqlCanceladoSAT,
                         {"CANCELADO", momento(sat.CFeCanc.dEmi, sat.CFeCanc.hEmi), ctx.CodigoOperadLogado, QString(),
                          sat.Resposta.mensagemRetorno, QString::fromUtf8(sat.CFeCanc.AsXMLString()), cupom,
                          sat.Resposta.RetornoStr});
    qCInfo(lcEmissao, "cupom %d: situação fiscal -> CANCELADO (SAT), cancelamento %s", cupom,
           qUtf8Printable(sat.CFeCanc.Id));
}

ComponenteSAT::AntesDaChamada EmissaoSAT::guardarSessao(int cupom, const QString& operacao, const QByteArray& dados)
{
    return [this, cupom, operacao, dados](int sessao) {
        ExecutaQuery(DM.FDConnection1,
                     "insert into satsessao (satsesnum, satsescupcod, satsesoperacao, satsesdados) "
                     "values (:0, :1, :2, :3)",
                     {sessao, cupom, operacao, QString::fromUtf8(dados)});
    };
}

EmissaoSAT::Pendente EmissaoSAT::resolverPendentes(int cupom, bool imprime)
{
    Connection& c = DM.FDConnection1;
    const Result abertas = sql_OpenQuery(c, "select satsesnum, satsesoperacao from satsessao "
                                            "where satsescupcod=:0 and satsesresolvida is null "
                                            "order by satsescod desc",
                                         cupom);
    if (abertas.rows() == 0) return Pendente::Nenhuma;
    // nothing is sent while one is open, so only the last can hold what the device did
    const int sessao = abertas.value(0, 0).toInt();
    const QString operacao = abertas.value(0, 1).toString().trimmed();
    ComponenteSAT& sat = DM.ACBrSAT1;
    const QString numero = EncontraValor(c, "select cupnum from cupom where cupcod=:0", cupom).toString();
    int codigo = 0;
    try {
        if (!sat.Inicializado()) sat.Inicializar();
        codigo = sat.ConsultarNumeroSessao(sessao).codigoDeRetorno;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        const auto* s = dynamic_cast<const ErroSAT*>(&e);
        if (!s || s->codigoDeRetorno() != 11003) {
            qCWarning(lcEmissao, "cupom %d: consulta da sessão %d no SAT: %s", cupom, sessao,
                      qUtf8Printable(DescreverErro(e)));
            Mensagem("Venda " + numero + ": não foi possível saber do SAT o resultado do último envio (sessão " +
                         QString::number(sessao) + "):\n" + QString::fromUtf8(e.what()) +
                         "\nNada é enviado de novo para esta venda até o SAT responder.",
                     tmAdvertencia);
            return Pendente::Indefinida;
        }
        // the device never took that session: nothing was done with it
        qCInfo(lcEmissao, "cupom %d: sessão %d desconhecida pelo SAT", cupom, sessao);
    }
    if (codigo == 6000) {
        qCInfo(lcEmissao, "cupom %d: CF-e %s da sessão %d recuperado do SAT", cupom, qUtf8Printable(sat.CFe.Id), sessao);
        registrarAutorizado(cupom);
        if (imprime) imprimirCupom();
        return Pendente::Emitido;
    }
    if (codigo == 7000) {
        qCInfo(lcEmissao, "cupom %d: cancelamento %s da sessão %d recuperado do SAT", cupom,
               qUtf8Printable(sat.CFeCanc.Id), sessao);
        registrarCancelado(cupom);
        if (imprime) {
            DM.ACBrPosPrinter1.Buffer = LinhasExtratoCancelamentoSAT(sat.CFeCanc, DM.ACBrSATExtratoFortes1);
            DM.ACBrPosPrinter1.Imprimir(1);
        }
        return Pendente::Cancelado;
    }
    // refused, or never taken: the sale may be sent again
    ExecutaQuery(c, "update satsessao set satsesresolvida=now(), satsesresposta=:0 "
                    "where satsescupcod=:1 and satsesresolvida is null",
                 {sat.Resposta.RetornoStr, cupom});
    qCInfo(lcEmissao, "cupom %d: sessão %d (%s) sem efeito no SAT: %05d", cupom, sessao, qUtf8Printable(operacao),
           codigo);
    return Pendente::Nenhuma;
}
