/*
 * Tests the payment screen TFormPagamento in two groups. The first checks its static rules
 * (installment value, due date, unmasking typed numbers, two-place rounding) against tables of
 * cases. The second drives the open form through a Caixa fixture. Each scenario builds a Caixa
 * with a receipt total and calls pagar with a lambda that presses keys on the form. Dialogs the
 * form will raise are queued on cx.op before the key that raises them. Afterwards the test reads
 * the pag, mv, cupom and parc rows, the state, the printed tape and the printer file.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "Caixa.h"
#include "printer/EscPosDecoder.h"
#include "util/Formatos.h"

// ---------------------------------------------------------------- rules

TEST(Parcelas, ValorDaParcelaAbsorveADiferencaNaUltima)
{
    // Each case is a total, an installment count n, an installment index i and the expected value.
    // For example, 100 in 3 gives 33.33 for the first two installments, and the last takes 100 -
    // 66.66 = 33.34. An index past n gives 0, and n = 0 gives back the whole total. For 0.05 in 2,
    // the first installment rounds 0.025 up to 0.03 and the last absorbs the rest, 0.02.
    struct Caso { const char* total; int n, i; const char* esperado; };
    const Caso casos[] = {
        {"100", 3, 1, "33.33"}, {"100", 3, 2, "33.33"}, {"100", 3, 3, "33.34"}, {"100", 3, 4, "0"},
        {"100", 0, 1, "100"},   {"10", 3, 3, "3.34"},   {"0.05", 2, 1, "0.03"}, {"0.05", 2, 2, "0.02"},
        {"37.40", 1, 1, "37.40"},
    };
    // The streamed text names the total, count and index, so a failing case can be found in the
    // table.
    for (const Caso& k : casos)
        EXPECT_EQ(TFormPagamento::RetornarValorParcela(D(k.total), k.n, k.i), D(k.esperado))
            << k.total << " em " << k.n << ", parcela " << k.i;
}

TEST(Parcelas, VencimentoPelosDiasDaCondicao)
{
    // Expected due dates are counted from today's date, the same base RetornarDataParcela is
    // checked against.
    const QDate hoje = QDate::currentDate();
    struct Caso { const char* condicao; int parcela; int dias; };
    // The condition lists days separated by ";" or a space, and the installment picks its entry:
    // "30;60;90", installment 3, is 90 days. A non-numeric entry ("x"), an installment past the
    // list, or an empty condition all fall back to 0 days, that is, due today.
    const Caso casos[] = {{"30;60;90", 1, 30}, {"30;60;90", 3, 90}, {"0", 1, 0},      {"30; 60", 2, 60},
                          {"30 60", 2, 60},     {"x;30", 1, 0},     {"30", 2, 0},      {"", 1, 0}};
    for (const Caso& k : casos)
        EXPECT_EQ(TFormPagamento::RetornarDataParcela(k.condicao, k.parcela), hoje.addDays(k.dias))
            << k.condicao << " parcela " << k.parcela;
}

TEST(Parcelas, NumeroSemMascaraGuardaDigitosVirgulaESinal)
{
    struct Caso { const char* texto; const char* esperado; };
    // Digits, the comma as decimal mark and a sign are kept, while the rest is dropped: "R$
    // 1.234,56" becomes 1234.56, with the dot read as a thousands mark. A sign in the middle
    // ("1-2") or two commas make the whole text 0, as do empty or letter-only text.
    const Caso casos[] = {{"R$ 1.234,56", "1234.56"}, {"", "0"}, {"abc", "0"}, {"-12,5", "-12.5"},
                          {"1-2", "0"}, {"12,3,4", "0"}};
    for (const Caso& k : casos)
        EXPECT_EQ(TFormPagamento::NumeroSemMascara(k.texto), D(k.esperado)) << k.texto;
}

TEST(Parcelas, Round2ArredondaComoOTextoDaTela)
{
    // what the "###0.00" text read back gave for each
    struct Caso { const char* valor; const char* esperado; };
    // Ties round away from zero on both signs: 2.345 gives 2.35 and -2.345 gives -2.35. A tiny
    // negative such as -0.0049 gives plain 0. The last two cases sit at the ends of the Decimal
    // range and must round without overflow.
    const Caso casos[] = {
        {"2.345", "2.35"},   {"2.355", "2.36"},   {"-2.345", "-2.35"},  {"-2.355", "-2.36"},
        {"0.005", "0.01"},   {"-0.005", "-0.01"}, {"0.0049", "0"},      {"-0.0049", "0"},
        {"1.0050", "1.01"},  {"1.0049", "1"},     {"2.3449", "2.34"},   {"-2.3451", "-2.35"},
        {"12.3456", "12.35"}, {"-12.3456", "-12.35"}, {"0.0150", "0.02"}, {"-0.0250", "-0.03"},
        {"0.0001", "0"},     {"-0.0001", "0"},    {"100.9999", "101"},  {"-100.9950", "-101"},
        {"7.1", "7.1"},      {"0", "0"},          {"999999999.9950", "1000000000"},
        {"-999999999.9949", "-999999999.99"},     {"922337203685477.5807", "922337203685477.58"},
        {"-922337203685477.5807", "-922337203685477.58"},
    };
    for (const Caso& k : casos) EXPECT_EQ(TFormPagamento::round2(D(k.valor)), D(k.esperado)) << k.valor;

    // every value around the ties of a few cents, both signs, and at the ends
    // of the range, against the text form itself
    auto pelaTela = [](Decimal v) { return LerNumeroDef(FormatFloat("###0.00", v)); };
    // Each centre gets 401 raw steps on each side, each tried with both signs, so 802 values per
    // centre and 3208 checks in all. The last centre is kMaxRaw - 200, so centre + d never passes
    // kMaxRaw.
    for (int64_t centro : {int64_t(0), int64_t(12345), int64_t(99999950), Decimal::kMaxRaw - 200})
        for (int64_t d = -200; d <= 200; ++d)
            for (int64_t sinal : {1, -1}) {
                // Negating a value of at most kMaxRaw stays in range, which is why the window
                // stops 200 short of the maximum.
                const Decimal v = Decimal::fromRaw(sinal * (centro + d));
                EXPECT_EQ(TFormPagamento::round2(v), pelaTela(v)) << v.toString();
            }
}

// ---------------------------------------------------------------- payments

TEST(Pagamento, DinheiroComTrocoFechaATela)
{
    // The fixture opens a receipt with this total. The form shows it with a comma as decimal mark,
    // and nothing is paid yet.
    Caixa cx("37.40");
    // pagar runs the lambda while the form is open and returns its modal result.
    const int r = cx.pagar([&](TFormPagamento& f) {
        EXPECT_EQ(f.EditTotal, "37,40");
        EXPECT_EQ(f.EditRestante, "37,40");
        EXPECT_EQ(f.EditPago, "0,00");
        // tecla types the amount and presses the key. F1 is the cash finalizer: 50,00 against
        // 37,40 leaves 12,60 in change, and the receipt is fully paid, so the form closes.
        tecla(f, "50,00", Qt::Key_F1);
        EXPECT_TRUE(f.fechado());
    });
    EXPECT_EQ(r, mrOk);

    // The columns are read by position below. pagpago holds the 50 tendered, pagvalor the 37.40
    // applied, and pagtroco the 12.60 difference.
    const Variante pag = cx.valor("select pagseq, pagpago, pagvalor, pagtroco, pagfindes, pagfintipo, pagcobdes, "
                                  "pagplpgdes, pagtotalcup, pagpagocup, pagcod from pag where pagcupcod = :0");
    EXPECT_EQ(pag[0].toInt(), 1);
    EXPECT_EQ(pag[1].toDecimal(), D("50"));
    EXPECT_EQ(pag[2].toDecimal(), D("37.40"));
    EXPECT_EQ(pag[3].toDecimal(), D("12.60"));
    EXPECT_EQ(pag[4].toString(), "DINHEIRO");
    EXPECT_EQ(pag[5].toString(), "DH");
    EXPECT_EQ(pag[6].toString(), "DINHEIRO");
    EXPECT_EQ(pag[7].toString(), "A VISTA");
    // pagtotalcup is the receipt total when this payment was made, and pagpagocup is what had been
    // paid before it, here nothing.
    EXPECT_EQ(pag[8].toDecimal(), D("37.40"));
    EXPECT_EQ(pag[9].toDecimal(), D("0"));

    // The movement row is found through the payment's key, pag[10]. A null mvcanchorario means the
    // movement is not cancelled.
    const Variante mv = EncontraValor(cx.c(), "select mvtipo, mvvalor, mvfindes, mvcanchorario is null from mv "
                                              "where mvpagcod = :0", pag[10].toInt());
    EXPECT_EQ(mv[0].toString(), "VENDA");
    EXPECT_EQ(mv[1].toDecimal(), D("37.40"));
    EXPECT_EQ(mv[2].toString(), "DINHEIRO");
    EXPECT_TRUE(mv[3].toBool());

    // The receipt takes the tendered amount and the change, and its total time is set on payment.
    const Variante cup = cx.valor("select cuppago, cuptroco, cuptotalhorario is not null from cupom where cupcod = :0");
    EXPECT_EQ(cup[0].toDecimal(), D("50"));
    EXPECT_EQ(cup[1].toDecimal(), D("12.60"));
    EXPECT_TRUE(cup[2].toBool());
    // the plan "A VISTA" ("0") is one installment due today
    const Variante parc = cx.valor("select count(*), sum(parcvalor), min(parcdtvenc) = current_date from parc "
                                   "where parccupcod = :0");
    EXPECT_EQ(parc[0].toInt(), 1);
    EXPECT_EQ(parc[1].toDecimal(), D("37.40"));
    EXPECT_TRUE(parc[2].toBool());
    // The state stays PAGAMENTO even after the receipt is fully paid.
    EXPECT_EQ(cx.estado(), "PAGAMENTO");

    // The tape is a 50-dash rule, then the total, the finalizer and the change lines, each amount
    // formatted by valor35.
    EXPECT_EQ(cx.fita(), (QStringList{QString(50, '-'), "Total R$ " + valor35("37,40"),
                                        "DINHEIRO " + valor35("50,00"), "Troco R$ " + valor35("12,60")}));
    // MemoBobina index 1, the Total line, is printed bold, while the finalizer line is not.
    EXPECT_TRUE(cx.frm.tela().MemoBobina[1].negrito);
    EXPECT_FALSE(cx.frm.tela().MemoBobina[2].negrito);
}

TEST(Pagamento, DuasFinalizadorasNumeramOsPagamentos)
{
    Caixa cx("37.40");
    cx.pagar([&](TFormPagamento& f) {
        // The charge dialog is queued before F2 so it is answered when the cheque key opens it.
        // Enter takes the first option, cheque on sight.
        cx.op.expectForm<TFormCob>("TFormCob", [](TFormCob& c) {
            ASSERT_EQ(c.opcoes.size(), 4);
            EXPECT_EQ(c.opcoes[0].coddes, "CHEQUE A VISTA");
            c.Enter();
        });
        // 20,00 by cheque leaves 17,40. F1 with no typed amount then pays exactly that remainder
        // in cash.
        tecla(f, "20,00", Qt::Key_F2);
        EXPECT_FALSE(f.fechado());
        EXPECT_EQ(f.EditRestante, "17,40");
        EXPECT_EQ(f.EditPago, "20,00");
        tecla(f, nullptr, Qt::Key_F1);
        EXPECT_TRUE(f.fechado());
    });
    // Payments are numbered 1, 2 in the order they were made, each with its own amount.
    EXPECT_EQ(cx.valor("select string_agg(pagseq || ':' || pagfindes || ':' || pagvalor::numeric(10,2), ',' "
                       "order by pagseq) from pag where pagcupcod = :0").toString(),
              "1:CHEQUE:20.00,2:DINHEIRO:17.40");
    EXPECT_EQ(cx.valor("select cuppago from cupom where cupcod = :0").toDecimal(), D("37.40"));
    // mid(2) skips the rule and the Total line.
    EXPECT_EQ(cx.fita().mid(2), (QStringList{"CHEQUE " + valor35("20,00"), "DINHEIRO " + valor35("17,40")}));
}

TEST(Pagamento, ChequeEm30_60_90)
{
    Caixa cx("100.00");
    cx.pagar([&](TFormPagamento& f) {
        cx.op.expectForm<TFormCob>("TFormCob", [](TFormCob& c) {
            QStringList descricoes;
            for (const auto& o : c.opcoes) descricoes << o.coddes;
            EXPECT_EQ(descricoes, (QStringList{"CHEQUE A VISTA", "CHEQUE PRE-DATADO - 30 DIAS",
                                               "CHEQUE PRE-DATADO - 2 PARC(30/60)",
                                               "CHEQUE PRE-DATADO - 3 PARC(30/60/90)"}));
            // Index 3 is the fourth option, the three-installment plan. F2 with no amount charges
            // the whole 100.
            c.selecionar(3);
            c.Enter();
        });
        tecla(f, nullptr, Qt::Key_F2);
        EXPECT_TRUE(f.fechado());
    });
    EXPECT_EQ(cx.valor("select pagcobdes || '|' || pagplpgcondicao from pag where pagcupcod = :0").toString(),
              "CHEQUE PRE-DATADO - 3 PARC(30/60/90)|30;60;90");
    // The three installments match RetornarValorParcela and the days of the plan's condition
    // "30;60;90". parcpago equals parcvalor for each one.
    const Result r = sql_OpenQuery(cx.c(), "select parcseq, parcvalor, parcpago, parcdtvenc - current_date "
                                           "from parc where parccupcod = :0 order by parcseq", cx.cupcod);
    ASSERT_EQ(r.rows(), 3);
    const char* valores[] = {"33.33", "33.33", "33.34"};
    const int dias[] = {30, 60, 90};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.value(i, 0).toInt(), i + 1);
        EXPECT_EQ(r.value(i, 1).toDecimal(), D(valores[i]));
        EXPECT_EQ(r.value(i, 2).toDecimal(), D(valores[i]));
        EXPECT_EQ(r.value(i, 3).toInt(), dias[i]);
    }
}

// Each refusal shows its message and leaves receipt, payments and state as they were.
TEST(Pagamento, RecusasNaoGravamNada)
{
    // preparo is SQL run before paying, empty for none. A null mensagem means the charge dialog is
    // escaped instead of a message being shown.
    struct Caso { const char* preparo; int key; const char* mensagem; };
    const Caso casos[] = {
        {"", Qt::Key_F5, "Finalizadora não disponível."},   // TEF, off on this terminal
        {"", Qt::Key_F9, "Para pagamento tipo \"VALE\" é obritário informar o cliente no início da venda."},
        {"", Qt::Key_F10, "Para pagamento tipo \"OUTROS CREDITOS\" é obritário informar o cliente no início da venda."},
        {"", Qt::Key_F11, "Para pagamento tipo \"CONVÊNIO\" é obritário informar o cliente no início da venda."},
        // "F10" listed before "F1": F1 finds it by prefix
        {"update fin set finindice = '00' where fincod = 10", Qt::Key_F1,
         "Para pagamento tipo \"OUTROS CREDITOS\" é obritário"},
        {"update fin set fintipo = 'TKTEF' where fincod = 8", Qt::Key_F8, "Finalizadora não habilitada."},
        {"update fin set fintecla = 'X3' where fincod = 3", Qt::Key_F3,
         "Finalizadora não cadastrada na impressora: DINHEIRO"},
        {"", Qt::Key_F2, nullptr},   // charge choice given up
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.mensagem ? k.mensagem : "Esc na cobrança");
        Caixa cx("37.40");
        // Checking the first character skips the empty preparo strings.
        if (*k.preparo) cx.sql(k.preparo);
        cx.pagar([&](TFormPagamento& f) {
            // The expected message is answered with mrOk before the key that raises it is pressed.
            if (k.mensagem) cx.op.expectMessage(k.mensagem, mrOk, tmInformacao);
            else cx.op.expectForm<TFormCob>("TFormCob", [](TFormCob& c) { c.Esc(); });
            tecla(f, "50,00", k.key);
            EXPECT_FALSE(f.fechado());
            // The typed 50,00 is still in EditRestante, and the in-memory payment query has no
            // pending row.
            EXPECT_EQ(f.EditRestante, "50,00");
            EXPECT_EQ(f.FDQueryPag->recordCount(), 0);
            // The form is closed by hand so that pagar returns and the database checks can run.
            f.fechar(mrCancel);
        });
        EXPECT_EQ(cx.contar("pag"), 0);
        EXPECT_EQ(cx.contar("mv"), 0);
        // Exactly one receipt row must still be unpaid with no total time.
        EXPECT_EQ(cx.valor("select count(*) from cupom where cupcod = :0 and cuppago = 0 "
                           "and cuptotalhorario is null").toInt(), 1);
        EXPECT_EQ(cx.estado(), "PAGAMENTO");
        EXPECT_TRUE(cx.fita().isEmpty());
    }
}

TEST(Pagamento, ValeComClienteImprimeReciboAssinado)
{
    // This receipt carries a client. Its fantasy name must be non-empty, since the printed receipt
    // is searched for it.
    Caixa cx("25.00", 1);
    const QString fantasia = cx.valor("select cupclifan from cupom where cupcod = :0").toString();
    ASSERT_FALSE(fantasia.isEmpty());
    // F9 with no amount pays the whole 25 as VALE on the plan "VALE - 30 DIAS", so the single
    // installment falls due in 30 days.
    cx.pagar([&](TFormPagamento& f) { tecla(f, nullptr, Qt::Key_F9); });
    EXPECT_EQ(cx.valor("select pagcobdes from pag where pagcupcod = :0").toString(), "VALE - 30 DIAS");
    EXPECT_EQ(cx.valor("select parcdtvenc - current_date from parc where parccupcod = :0").toInt(), 30);

    // The printer output lands in impressora.prn in the fixture's directory and is decoded from
    // ESC/POS into text lines.
    QFile arq(cx.dir.filePath("impressora.prn"));
    ASSERT_TRUE(arq.open(QIODevice::ReadOnly));
    const QString texto = DecodificarEscPos(arq.readAll()).join('\n');
    // Each expected line must appear somewhere in the decoded text, including a signature line of
    // 37 underscores and the client's fantasy name.
    for (const QString& linha : {QString("* RECIBO *"), "CONTROLE: " + QString::number(cx.cupcod),
                                 "VALOR R$: " + valor35("25,00"), QString("COBRANCA: VALE - 30 DIAS"),
                                 QString("OPERADOR: operador"), QString("PDV: 001"),
                                 "Assinatura:" + QString(37, '_'), fantasia})
        EXPECT_TRUE(texto.contains(linha)) << linha.toStdString() << "\n" << texto.toStdString();
}

TEST(Pagamento, DescontoNoTotal)
{
    {   // item-only terminal, and no dialog installed
        Caixa cx("100.00");
        // With no discount dialog installed, each Ctrl+F7 should only show a message.
        cx.passos.descontoTotal = nullptr;
        cx.pagar([&](TFormPagamento& f) {
            // With the default environment the terminal allows discounts per item only.
            cx.op.expectMessage("Sistema configurado para desconto somente no item!", mrOk, tmInformacao);
            f.FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
            cx.ctx.AmbienteDesc = "C";
            // After AmbienteDesc is set to "C", the missing dialog makes the function unavailable
            // instead.
            cx.op.expectMessage("Função não disponível neste terminal.", mrOk, tmInformacao);
            f.FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
            EXPECT_EQ(f.EditDesconto, "0,00");
            f.fechar(mrCancel);
        });
    }
    Caixa cx("100.00");
    cx.ctx.AmbienteDesc = "C";
    // The dialog accepts a discount of 10 with fiscal code 3, so 100 becomes 90 to pay.
    cx.passos.descontoTotal = [](TFormPagamento&) { return ResultadoDescTotal{true, D("10"), 3}; };
    cx.pagar([&](TFormPagamento& f) {
        f.FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
        EXPECT_EQ(f.EditDesconto, "10,00");
        EXPECT_EQ(f.EditRestante, "90,00");
        tecla(f, nullptr, Qt::Key_F1);
        EXPECT_TRUE(f.fechado());
    });
    // The receipt stores the reduced total, the discount, its fiscal code and the moment the
    // discount was applied.
    const Variante cup = cx.valor("select cuptotal, cupdesc, cupdescfiscalcod, cupdeschorario is not null "
                                  "from cupom where cupcod = :0");
    EXPECT_EQ(cup[0].toDecimal(), D("90"));
    EXPECT_EQ(cup[1].toDecimal(), D("10"));
    EXPECT_EQ(cup[2].toInt(), 3);
    EXPECT_TRUE(cup[3].toBool());
    // After the rule come the subtotal, discount and total lines, in that order.
    EXPECT_EQ(cx.fita().mid(1, 3), (QStringList{"Subtotal R$ " + valor35("100,00"),
                                                  "Desconto no total " + valor35("10,00"),
                                                  "Total R$ " + valor35("90,00")}));
}

// A write the database refuses takes the whole payment back: no row, no
// movement, nothing booked, and the screen still offers the same amount.
TEST(Pagamento, GravacaoRecusadaDesfazOPagamentoInteiro)
{
    Caixa cx("100.00");
    // The trigger fires after each insert on parc, so the payment fails only when its installment
    // is written, after the pag row itself.
    cx.sql("create function recusa_parc() returns trigger language plpgsql as "
           "$$ begin raise exception 'parcela recusada'; end $$");
    cx.sql("create trigger t_recusa after insert on parc for each row execute procedure recusa_parc()");
    cx.pagar([&](TFormPagamento& f) {
        // The database error text is shown as a warning.
        cx.op.expectMessage("parcela recusada", mrOk, tmAdvertencia);
        tecla(f, "100,00", Qt::Key_F1);
        EXPECT_FALSE(f.fechado());
        EXPECT_EQ(f.EditRestante, "100,00");
        EXPECT_EQ(f.FDQueryPag->recordCount(), 0);
        // The in-memory receipt query is not left showing the failed amount.
        EXPECT_EQ(cx.dm.FDQueryCup->field("cuppago").toDecimal(), D("0"));
        EXPECT_EQ(cx.contar("pag"), 0);
        EXPECT_EQ(cx.contar("mv"), 0);

        // Once the trigger is dropped, the same key succeeds. pagseq 1 shows that the failed try
        // used up no number.
        cx.sql("drop trigger t_recusa on parc");
        tecla(f, "100,00", Qt::Key_F1);
        EXPECT_TRUE(f.fechado());
    });
    EXPECT_EQ(cx.valor("select pagseq from pag where pagcupcod = :0").toInt(), 1);
    EXPECT_EQ(cx.valor("select cuppago from cupom where cupcod = :0").toDecimal(), D("100"));
}

// The first payment's moment of the total and the total discount go with
// the payment: a refused payment leaves the receipt as it was, and the next
// try applies the discount once.
TEST(Pagamento, RecusadoNaoGravaDescontoNemHoraDoTotal)
{
    Caixa cx("100.00");
    cx.ctx.AmbienteDesc = "C";
    cx.passos.descontoTotal = [](TFormPagamento&) { return ResultadoDescTotal{true, D("10"), 3}; };
    // pg_temp places the function in the session's temporary schema. The trigger refuses every pag
    // insert.
    cx.sql("create function pg_temp.recusa() returns trigger language plpgsql as "
           "$$ begin raise exception 'pagamento recusado'; end $$");
    cx.sql("create trigger recusa before insert on pag for each row execute function pg_temp.recusa()");
    cx.pagar([&](TFormPagamento& f) {
        f.FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
        cx.op.expectMessage("pagamento recusado", mrOk, tmAdvertencia);
        tecla(f, "90,00", Qt::Key_F1);
        EXPECT_FALSE(f.fechado());
        // Both the database and the in-memory receipt query still show the total before the
        // discount, with neither time set.
        EXPECT_EQ(cx.valor("select cuptotal::numeric(14,2) || ' ' || cupdesc::numeric(14,2) || ' ' || "
                           "(cuptotalhorario is null) || ' ' || (cupdeschorario is null) from cupom where cupcod = :0")
                      .toString(),
                  "100.00 0.00 true true");
        EXPECT_EQ(cx.dm.FDQueryCup->field("cuptotal").toDecimal(), D("100"));

        cx.sql("drop trigger recusa on pag");
        tecla(f, "90,00", Qt::Key_F1);
        EXPECT_TRUE(f.fechado());
    });
    // After the retry the discount of 10 is applied once: total 90, not 80.
    EXPECT_EQ(cx.valor("select cuptotal::numeric(14,2) || ' ' || cupdesc::numeric(14,2) || ' ' || cuppago::numeric(14,2) "
                       "|| ' ' || (cuptotalhorario is null) from cupom where cupcod = :0")
                  .toString(),
              "90.00 10.00 90.00 false");
}

// ---------------------------------------------------------------- giving up

TEST(Desistencia, SemPagamentoPerguntaERetomaAVenda)
{
    Caixa cx("37.40");
    const int r = cx.pagar([&](TFormPagamento& f) {
        // Answering No keeps the form open. Yes closes it and takes the sale back to VENDA, and
        // pagar still returns mrOk.
        cx.op.expectMessage("Tem certeza que deseja desistir do pagamento e retomar a venda?", mrNo, tmConfirmacao);
        tecla(f, nullptr, Qt::Key_Escape);
        EXPECT_FALSE(f.fechado());
        cx.op.expectMessage("Tem certeza que deseja desistir do pagamento e retomar a venda?", mrYes, tmConfirmacao);
        tecla(f, nullptr, Qt::Key_Escape);
        EXPECT_TRUE(f.fechado());
    });
    EXPECT_EQ(r, mrOk);
    EXPECT_EQ(cx.estado(), "VENDA");
    // The tape must contain the "CONTROLE N" line with the receipt code after the return to
    // selling.
    EXPECT_TRUE(cx.fita().join('\n').contains("CONTROLE N " + QString::number(cx.cupcod)));
    EXPECT_EQ(cx.contar("pag"), 0);
}

TEST(Desistencia, ParcialSemSupervisorMantemOsPagamentos)
{
    Caixa cx("37.40");
    cx.pagar([&](TFormPagamento& f) {
        tecla(f, "20,00", Qt::Key_F1);
        // With a payment already made, Esc asks for supervisor login. Cancelling the login and
        // confirming closes the form but keeps the payment and the PAGAMENTO state.
        cx.op.expectForm<TFormAcesso>("TFormAcessoFiscal", [](TFormAcesso& l) { l.Cancelar(); })
            .expectMessage("desitir da operação?", mrYes, tmConfirmacao);
        tecla(f, nullptr, Qt::Key_Escape);
        EXPECT_TRUE(f.fechado());
    });
    EXPECT_EQ(cx.estado(), "PAGAMENTO");
    EXPECT_EQ(cx.valor("select cuppago from cupom where cupcod = :0").toDecimal(), D("20"));
    EXPECT_EQ(cx.valor("select count(*) from pag where pagcupcod = :0 and pagcanchorario is null").toInt(), 1);
}

TEST(Desistencia, SupervisorCancelaOsPagamentos)
{
    Caixa cx("100.00");
    cx.pagar([&](TFormPagamento& f) {
        // The card key F3 asks for an NSU, answered here with 123456.
        cx.op.expectInput("NSU", {InputAttempt::type("123456")}, "Informe o NSU");
        tecla(f, "30,00", Qt::Key_F3);
        tecla(f, "20,00", Qt::Key_F1);
        EXPECT_EQ(f.EditPago, "50,00");

        // NSU of the card payment given up: nothing cancelled, the screen stays
        cx.op.expectForm<TFormAcesso>("TFormAcessoFiscal", LoginFiscal())
            .expectInput("NSU", {InputAttempt::escape()}, "1 - POS DEB")
            .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
        // After the login, escaping the cancellation NSU for row 1 and confirming leaves both
        // payments uncancelled and the form open.
        tecla(f, nullptr, Qt::Key_Escape);
        EXPECT_FALSE(f.fechado());
        EXPECT_EQ(cx.valor("select count(*) from pag where pagcupcod = :0 and pagcanchorario is null").toInt(), 2);

        // This time the NSU is given, so both payments are cancelled and the form closes.
        cx.op.expectForm<TFormAcesso>("TFormAcessoFiscal", LoginFiscal())
            .expectInput("NSU", {InputAttempt::type("654321")}, "Informe o NSU para o cancelamento");
        tecla(f, nullptr, Qt::Key_Escape);
        EXPECT_TRUE(f.fechado());
    });

    // The card row keeps its original NSU and gets the cancellation NSU. Both rows get a
    // cancellation time and fiscal code 3.
    const Result r = sql_OpenQuery(cx.c(), "select pagfintipo, trim(pagtefrede), trim(pagtefnsu), trim(pagnsucanc), "
                                           "pagcanchorario is not null, pagcancfiscalcod from pag "
                                           "where pagcupcod = :0 order by pagseq", cx.cupcod);
    ASSERT_EQ(r.rows(), 2);
    EXPECT_EQ(r.value(0, 0).toString(), "POS");
    EXPECT_EQ(r.value(0, 1).toString(), "POS");
    EXPECT_EQ(r.value(0, 2).toString(), "123456");
    EXPECT_EQ(r.value(0, 3).toString(), "654321");
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(r.value(i, 4).toBool());
        EXPECT_EQ(r.value(i, 5).toInt(), 3);
    }
    // Both movements are cancelled with the same fiscal code, the paid amount returns to 0, and
    // the sale resumes.
    EXPECT_EQ(cx.valor("select count(*) from mv join pag on mvpagcod = pagcod where pagcupcod = :0 "
                       "and mvcanchorario is not null and mvcancfiscalcod = 3").toInt(), 2);
    EXPECT_EQ(cx.valor("select cuppago from cupom where cupcod = :0").toDecimal(), D("0"));
    EXPECT_EQ(cx.estado(), "VENDA");
    EXPECT_TRUE(cx.fita().join('\n').contains("CONTROLE N " + QString::number(cx.cupcod)));

    // a second visit numbers on from the cancelled rows, and a second give-up
    // leaves the marks of the first one alone (no NSU asked for the card again)
    cx.sql("update estado set estdes = 'PAGAMENTO'");
    cx.dm.FDQueryEstado->refresh();
    cx.pagar([&](TFormPagamento& f) {
        // The new cash payment is numbered 3 after the cancelled rows. Cancelling it needs only
        // the login, and row 1 keeps its 654321.
        tecla(f, "10,00", Qt::Key_F1);
        cx.op.expectForm<TFormAcesso>("TFormAcessoFiscal", LoginFiscal());
        tecla(f, nullptr, Qt::Key_Escape);
        EXPECT_TRUE(f.fechado());
    });
    EXPECT_EQ(cx.valor("select string_agg(pagseq || ':' || coalesce(trim(pagnsucanc), '-') || ':' || "
                       "(pagcanchorario is not null), ',' order by pagseq) from pag where pagcupcod = :0").toString(),
              "1:654321:true,2:-:true,3:-:true");
}

// A give-up changes every payment of the receipt or none: an NSU prompt
// given up on a later row, or a write the database refuses half-way, leaves
// the rows, their movements and cuppago as they were.
TEST(Desistencia, TudoOuNada)
{
    // Each failure runs in its own fresh Caixa.
    enum class Falha { NsuDesistido, EscritaRecusada, EstadoRecusado };
    for (Falha falha : {Falha::NsuDesistido, Falha::EscritaRecusada, Falha::EstadoRecusado}) {
        Caixa cx("100.00");
        cx.pagar([&](TFormPagamento& f) {
            tecla(f, "20,00", Qt::Key_F1);
            cx.op.expectInput("NSU", {InputAttempt::type("123456")}, "Informe o NSU");
            tecla(f, "30,00", Qt::Key_F3);
            cx.op.expectForm<TFormAcesso>("TFormAcessoFiscal", LoginFiscal());
            // In every branch a cash and a card payment are already made, 50 in all, before Esc.
            if (falha == Falha::NsuDesistido) {
                cx.op.expectInput("NSU", {InputAttempt::escape()}, "2 - POS DEB")
                    .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
            } else if (falha == Falha::EstadoRecusado) {
                // the payments go, but the selling state is refused: nothing goes
                cx.op.expectInput("NSU", {InputAttempt::type("654321")}, "2 - POS DEB");
                cx.sql("create function pg_temp.recusa() returns trigger language plpgsql as "
                       "$$ begin raise exception 'estado recusado'; end $$");
                // The trigger refuses the state change back to selling, after the payment
                // cancellations have gone through.
                cx.sql("create trigger recusa before update on estado for each row execute function pg_temp.recusa()");
                cx.op.expectMessage("estado recusado", mrOk);
            } else {
                cx.op.expectInput("NSU", {InputAttempt::type("654321")}, "2 - POS DEB");
                // the second row's cancellation is refused
                cx.sql("create function pg_temp.recusa() returns trigger language plpgsql as "
                       "$$ begin if new.pagseq = 2 then raise exception 'cancelamento recusado'; end if; "
                       "return new; end $$");
                cx.sql("create trigger recusa before update on pag for each row execute function pg_temp.recusa()");
                cx.op.expectMessage("cancelamento recusado", mrOk);
            }
            // Whatever fails, the form stays open with 50,00 paid.
            tecla(f, nullptr, Qt::Key_Escape);
            EXPECT_FALSE(f.fechado());
            EXPECT_EQ(f.EditPago, "50,00");
            f.fechar(mrCancel);
        });
        // Two uncancelled rows, 50 paid, two live movements and the PAGAMENTO state mean nothing
        // from the give-up was kept.
        EXPECT_EQ(cx.valor("select count(*) from pag where pagcupcod = :0 and pagcanchorario is null").toInt(), 2);
        EXPECT_EQ(cx.valor("select cuppago from cupom where cupcod = :0").toDecimal(), D("50"));
        EXPECT_EQ(cx.valor("select count(*) from mv join pag on mvpagcod = pagcod where pagcupcod = :0 "
                           "and mvcanchorario is null").toInt(), 2);
        EXPECT_EQ(cx.estado(), "PAGAMENTO");
    }
}

// ---------------------------------------------------------------- later steps

// The card and PIX steps plug into the insertion: a refusal writes nothing,
// an approval writes the row with what the step filled in.
TEST(Pagamento, PassosDeCartaoEPixEncaixamNaInsercao)
{
    Caixa cx("60.00");
    // TEF is enabled on this terminal, so F5 reaches the card step instead of "not available".
    cx.sql("update pdv set pdvusatef = 'S'");
    bool aprova = false;
    QString indice;
    // Cartao overrides PassoCartao so that passoCartao forwards to the passo lambda. The other
    // overrides return fixed answers or do nothing.
    struct Cartao : PassoCartao {
        std::function<bool(TFormPagamento&, Decimal)> passo;
        bool MeuUsaTEF() override { return true; }
        bool emTeste() const override { return false; }
        bool passoCartao(TFormPagamento& f, Decimal valor) override { return passo(f, valor); }
        void depoisGravarCartao(bool) override {}
        bool emAndamento() const override { return false; }
        void pedirCancelamento() override {}
        void EncerrarCartoes(bool) override {}
    } cartao;
    // The step records IndicePagto and checks the 20 asked for. On approval it fills pagtefnsu on
    // the pending row before it is written. The return value decides whether the row is written.
    cartao.passo = [&](TFormPagamento& f, Decimal valor) {
        indice = f.IndicePagto;
        EXPECT_EQ(valor, D("20"));
        if (aprova) f.FDQueryPag->setField("pagtefnsu", "999");
        return aprova;
    };
    cx.passos.cartao = &cartao;
    // The PIX step sees the remaining 40 on the pending row and approves.
    cx.passos.pix = [](TFormPagamento& f) {
        EXPECT_EQ(f.FDQueryPag->field("pagvalor").toDecimal(), D("40"));
        return true;
    };
    cx.pagar([&](TFormPagamento& f) {
        // The refused card step writes nothing, and the typed 20,00 stays in EditRestante.
        tecla(f, "20,00", Qt::Key_F5);
        EXPECT_EQ(indice, "04");
        EXPECT_EQ(cx.contar("pag"), 0);
        EXPECT_EQ(f.FDQueryPag->recordCount(), 0);
        EXPECT_EQ(f.EditRestante, "20,00");
        aprova = true;
        // F5 with no typed amount takes the 20,00 still in the field, and F7 then pays the
        // remaining 40 by PIX.
        tecla(f, nullptr, Qt::Key_F5);
        tecla(f, nullptr, Qt::Key_F7);
        EXPECT_TRUE(f.fechado());
    });
    // Row 1 is the card payment with the NSU the step set, and row 2 is the PIX payment with none.
    EXPECT_EQ(cx.valor("select string_agg(pagseq || ':' || pagfintipo || ':' || coalesce(trim(pagtefnsu), '-'), ',' "
                       "order by pagseq) from pag where pagcupcod = :0").toString(),
              "1:TEF:999,2:PIX:-");
    QFile arq(cx.dir.filePath("impressora.prn"));
    ASSERT_TRUE(arq.open(QIODevice::ReadOnly));
    const QString texto = DecodificarEscPos(arq.readAll()).join('\n');
    // A PIX payment receipt with its 40,00 is printed.
    EXPECT_TRUE(texto.contains("* RECIBO DE PAGAMENTO PIX *")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("VALOR R$: " + valor35("40,00"))) << texto.toStdString();
}
