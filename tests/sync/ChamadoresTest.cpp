// Who starts the upload: the management menu's export page, the sale
// screen's automatic run and the blind closing.
#include <QThread>
#include <gtest/gtest.h>

#include "Terminal.h"
#include "cash/OperacoesCaixa.h"
#include "cash/TFormMenuGeral.h"
#include "sync/Exportacao.h"

namespace {

class Chamadores : public ::testing::Test, public PdvTeste {
protected:
    TestDb retaguarda{TestDb::Modelo::Retaguarda};
    Connection ret;

    void SetUp() override
    {
        entrar();
        gravarConexao(db.tcp(), "\n" + retaguarda.secao("Retag"));
        retaguarda.conectar(ret);
    }
    int cupom(int dias = 0)
    {
        const int c = InserirCupom(sql, {.total = D("5.00"), .pago = D("5.00"), .troco = 0, .fechadoAgora = true});
        sql.execParams(std::string("update cupom set cupfimhorario = now() - make_interval(days => $1::int) where cupcod = $2"),
                       {Value(dias), Value(c)});
        InserirPagamento(sql, {.cupom = c, .valor = D("5.00"), .pago = D("5.00"), .troco = 0, .fincod = 1,
                               .findes = "DINHEIRO", .fintipo = "DH"});
        return c;
    }
    int remotos() { return ret.exec("select count(*) from pdv.cupom").value(0, 0).toInt(); }
};

TEST_F(Chamadores, MenuExportaOPeriodoComLogGaugeESql)
{
    cupom(1);
    cupom(0);
    TFormMenuGeral menu(form.caixa());
    menu.FormShow();
    menu.DTPDeExportacao = QDateTime::currentDateTime().addDays(-1);
    menu.cbExibirSQLExportacao = true;
    int maximo = 0;
    menu.observer = [&] { maximo = std::max(maximo, menu.GaugeExportacao.MaxValue); };
    // the four statements, one after another, and the upload still runs
    op.expectMessage("from cupom\njoin opnf on cupopnfcod=opnfcod\nwhere cupsta='FECHADO'", mrOk, tmInformacao)
        .expectMessage("join item on cupcod=itemcupcod", mrOk, tmInformacao)
        .expectMessage("join pag on cupcod=pagcupcod", mrOk, tmInformacao)
        .expectMessage("join parc on pagcod=parcpagcod", mrOk, tmInformacao);
    menu.bbExportarClick();
    op.verifyDone();
    EXPECT_EQ(remotos(), 2);
    EXPECT_EQ(maximo, 2);
    EXPECT_FALSE(menu.GaugeExportacao.Visible);
    EXPECT_EQ(menu.GaugeExportacao.Progress, 2);
    EXPECT_EQ(menu.MemoExportacao, (QStringList{"----------------------------------------", "*** CAIXA 01", "",
                                                "- Cupom...", " ok (2)", "", "Ok"}));
}

TEST_F(Chamadores, MenuRecusaListaDeCuponsInvalidaComMensagem)
{
    const int c = cupom();
    TFormMenuGeral menu(form.caixa());
    menu.FormShow();
    menu.EditCupom = QString::number(c) + " or 1=1";
    op.expectMessage("Informe os códigos dos cupons separados por vírgula", mrOk);
    menu.comando([&] { menu.bbExportarClick(); });
    op.verifyDone();
    EXPECT_EQ(remotos(), 0);
}

TEST_F(Chamadores, TelaDeVendaExportaSozinhaSoOsDeHoje)
{
    ASSERT_TRUE(form.Exportar);
    const int hoje = cupom(0);
    cupom(1);
    form.Exportar();
    EXPECT_EQ(remotos(), 1);
    EXPECT_FALSE(valor("select cupprochorario from cupom where cupcod=:0", hoje)[0].isNull());
}

TEST_F(Chamadores, FechamentoCegoEnviaAsDiferencasQuandoHaRetaguarda)
{
    ASSERT_TRUE(form.caixa().ExportarFechamento);
    const int abertura = AbrirSessao(sql);
    sql.execParams(std::string("insert into fech (fechabertcod, fechabertpdvcod, fechabertpdvnum, fechinihorario, fechfiscalcod,"
                               " fechoperadcod, fechfincod, fechvlf, fechvlorig) values ($1, 1, '001', now(), 3, 1, 1, 87.5, 100)"),
                   {Value(abertura)});
    form.caixa().ExportarFechamento(abertura);
    EXPECT_EQ(ret.exec("select docv from doc").value(0, 0).toDecimal(), D("-12.5"));

    // a terminal without a back office: nothing to send, the closing goes on
    gravarConexao(db.tcp());
    ret.exec("delete from docs; delete from doc");
    EXPECT_NO_THROW(form.caixa().ExportarFechamento(abertura));
    EXPECT_EQ(ret.exec("select count(*) from doc").value(0, 0).toInt(), 0);
}

}  // namespace

// A back office that does not answer is not tried at every free state: the
// failure goes up once, the next tries wait for the pause, then it goes.
TEST_F(Chamadores, RetaguardaForaDoArEsperaAPausaAntesDeTentarDeNovo)
{
    const int c = cupom(0);
    const ConnParams r = retaguarda.remoto();
    form.PausaRetaguardaSeg = 1;
    gravarConexao(db.tcp(), "\n[Retag]\nserver_remoto=127.0.0.1\nport_remoto=1\nuser_name_remoto=" + r.user +
                                "\npassword_remoto=x\ndatabase_remoto=" + r.database + "\n");
    EXPECT_THROW(form.Exportar(), DbError);
    // back, but inside the pause: nothing tried, nothing thrown
    gravarConexao(db.tcp(), "\n" + retaguarda.secao("Retag"));
    EXPECT_NO_THROW(form.Exportar());
    EXPECT_EQ(remotos(), 0);
    // after the pause the next free state sends it
    QThread::msleep(1100);
    form.Exportar();
    EXPECT_EQ(remotos(), 1);
    EXPECT_FALSE(valor("select cupprochorario from cupom where cupcod=:0", c)[0].isNull());
}
