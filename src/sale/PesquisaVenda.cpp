// The sale screen's lookups: the product search (F3, Ctrl+F3), the price
// check (F11), the customer identification (F2) and its copy to the open
// receipt.
#include "sale/ConsultaPreco.h"
#include "sale/Pesquisa.h"
#include "sale/TFormPrincipal.h"
#include "util/Arredondar.h"
#include "util/Formatos.h"
#include "util/FormInput.h"
#include "util/Texto.h"

namespace {
const QString kTraco48 = QString(48, '-');
const QString kNaoObtido = QStringLiteral("NAO OBTIDO");

QString limiteCredito(const Value& v) { return FormatFloat("#,##0.00", v.toDecimal().truncate(2)); }
}  // namespace

void TFormPrincipal::MeuBuscarProduto(const QString& modo)
{
    if (MeuEstado() == EstadoVenda::Gaveta) return;
    const bool venda = modo == "VENDA";
    TFormPro f(DM.FDConnection1);
    f.Caption = venda ? "PRODUTO (VENDA)" : "PRODUTO (CONSULTA)";
    f.Acao = venda ? "VENDA" : "CONSULTA";
    f.FormShow();
    operatorPort().executar(f);
    if (!venda || !f.ProdutoSelecionado) return;

    const QString procod = f.campo("procod").toString();
    const QString codbar = f.campo("procodbar").toString().trimmed();
    const Decimal preco = f.campo("provl").toDecimal();
    const int embcod = f.campo("proembcod").toInt();
    setPainel(f.campo("prodes").toString());

    TFormInput in;
    in.Acao = "PESO_QTDE";
    in.Titulo = f.campo("probalanca").toString() == "S" ? "Informe o peso do produto:" : "Informe a qtde do produto:";
    const Decimal qt = in.executar() ? LerNumeroDef(RetirarPonto(in.EditInput.trimmed())).round(4) : Decimal();
    if (!(qt > Decimal())) {
        tela_.MemoPainel = "PRÓXIMO PRODUTO";
        tela_.EditMens.clear();
        notificar();
        return;
    }
    tela_.EditQtde = FormatFloat("#,##0.000", qt.truncate(4));
    tela_.EditSubTotal = FormatFloat("#,##0.00", ValorLinha(qt, preco));
    // sold as if typed: quantity (every decimal of it), "X" and the barcode
    // (or the code)
    tela_.EditMens = FormatFloat("0.####", qt) + "X" + (codbar.isEmpty() ? procod : codbar);
    notificar();
    MeuEnter(embcod);
}

void TFormPrincipal::MeuConsultarProduto()
{
    if (MeuEstado() == EstadoVenda::Gaveta) return;
    TFormConsultaPreco f(*this);
    f.FormShow();
    operatorPort().executar(f);
}

void TFormPrincipal::MeuBuscarCliente()
{
    const std::optional<EstadoVenda> estado = MeuEstado();
    if (estado != EstadoVenda::Livre && estado != EstadoVenda::Venda) return;
    TFormCli f(DM.FDConnection1);
    f.Caption = "CLIENTE";
    f.FormShow();
    operatorPort().executar(f);
    if (!f.ClienteSelecionado) {
        ctx.Clicod = 0;
        ctx.CliCPF = ctx.CliDes = ctx.CliFan = ctx.CliRua = ctx.CliLim = kNaoObtido;
        notificar();
        return;
    }
    ctx.Clicod = f.campo("clicod").toInt();
    ctx.CliCPF = f.campo("clicnpjcpf").toString();
    ctx.CliDes = f.campo("clides").toString();
    ctx.CliFan = f.campo("clifan").toString();
    ctx.CliContrib = f.campo("clicontrib").toString();
    ctx.CliFone = f.campo("clifone").toString();
    ctx.CliCep = f.campo("clicep").toString();
    ctx.CliRua = f.campo("clirua").toString();
    ctx.CliNum = f.campo("cliendernum").toString();
    ctx.CliCompl = f.campo("cliendercompl").toString();
    ctx.CliBai = f.campo("clibai").toString();
    ctx.CliMun = f.campo("climun").toString();
    ctx.CliMunCod = f.campo("climuncod").toInt();
    ctx.CliUF = f.campo("cliuf").toString();
    ctx.CliLim = limiteCredito(f.campo("clilimcred"));
    MeuInsereCliente();
}

void TFormPrincipal::copiarCliente(Dataset& cup)
{
    cup.setField("cupclicod", ctx.Clicod);
    cup.setField("cupclicnpjcpf", ctx.CliCPF);
    cup.setField("cupclides", ctx.CliDes);
    cup.setField("cupclifan", ctx.CliFan);
    cup.setField("cupclicontrib", ctx.CliContrib.left(1));
    cup.setField("cupclifone", ctx.CliFone);
    cup.setField("cupclicep", ctx.CliCep.toInt());
    cup.setField("cupclirua", ctx.CliRua);
    cup.setField("cupcliendernum", ctx.CliNum);
    cup.setField("cupcliendercompl", ctx.CliCompl);
    cup.setField("cupclibai", ctx.CliBai);
    cup.setField("cupclimun", ctx.CliMun);
    cup.setField("cupclimuncod", ctx.CliMunCod);
    cup.setField("cupcliuf", ctx.CliUF.left(2));
}

void TFormPrincipal::addBobinaCliente()
{
    addBobina("");
    addBobina(kTraco48);
    addBobina("CNPJ/CPF CONSUMIDOR: " + ctx.CliCPF);
    addBobina("NOME: " + ctx.CliDes);
    addBobina("END: " + ctx.CliRua);
    addBobina("LIMITE CRED: " + ctx.CliLim);
    addBobina(kTraco48);
    addBobina("");
}

void TFormPrincipal::MeuInsereCliente()
{
    if (MeuEstado() != EstadoVenda::Venda) return;
    Dataset& cup = *DM.FDQueryCup;
    if (!cup.active() || cup.isEmpty() || cup.field("cupcod").toInt() == 0) return;
    cup.edit();
    copiarCliente(cup);
    ctx.CliLim = limiteCredito(
        EncontraValor(DM.FDConnection1, "select clilimcred from cli where clicod=:0", ctx.Clicod).toDecimal());
    cup.post();
    addBobinaCliente();
}
