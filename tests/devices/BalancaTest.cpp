/*
 * Tests `Balanca`, a serial scale reader. `Interpretar` turns raw bytes into a situation and a
 * weight in kg with three decimals. The rest runs against `FakeScale`, which offers a serial port
 * whose protocol, replies and timing are set by `Config`. A `Balanca` must have `Porta`, `Modelo`
 * and optionally `Baud` set before `Ativar`. `LePeso(ms)` then asks the scale and waits for a
 * stable reading, returning zero on timeout, bad setup or any non-stable reply. `pedidos()` counts
 * requests the fake received.
 */
#include "devices/Balanca.h"
#include "scale/FakeScale.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Dereferences the parse result unchecked, so the test texts here must all be valid decimals.
Decimal kg(const char* texto) { return *Decimal::parse(texto); }

long long msDesde(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

// A frame runs from STX to ETX, or to CR for the textual forms. Five or six digits without a point
// are grams: 01250 is 1.250 and 123456 is 123.456. A point or comma is taken as written and
// rounded to three places, so 1.23456 becomes 1.235. Bytes before an STX are skipped, and a second
// STX restarts the frame, so "99" is dropped and the first complete frame, 00100, wins. Any
// non-stable situation carries weight 0.
TEST(Balanca, InterpretaQuadros)
{
    using S = LeituraBalanca;
    struct Caso { QByteArray recebido; S::Situacao situacao; const char* peso; };
    const Caso casos[] = {
        {"\x02" "01250" "\x03", S::Estavel, "1.250"},
        {"\x02" "00005" "\x03", S::Estavel, "0.005"},
        {"\x02" "123456" "\x03", S::Estavel, "123.456"},
        {"\x02" "01.250 kg\r", S::Estavel, "1.250"},
        {"\x02" " 2,5\x03", S::Estavel, "2.500"},
        {"\x02" "1.23456\x03", S::Estavel, "1.235"},
        {"lixo\x03\x02" "00500" "\x03", S::Estavel, "0.500"},
        {"\x02" "99\x02" "00100" "\x03" "\x02" "00200" "\x03", S::Estavel, "0.100"},
        {"\x02IIIII\x03", S::Instavel, "0"},
        {"\x02" "CCCCC\x03", S::Instavel, "0"},
        {"\x02NNNNN\x03", S::Negativo, "0"},
        {"\x02-0.100\r", S::Negativo, "0"},
        {"\x02SSSSS\x03", S::Sobrecarga, "0"},
        {"\x02" "EEEEE\x03", S::Erro, "0"},
        {"\x02" "0125", S::Incompleta, "0"},
        {"01250\x03", S::Incompleta, "0"},
        {"", S::Incompleta, "0"},
        {"\x02" "12a45\x03", S::Invalida, "0"},
        {"\x02\x03", S::Invalida, "0"},
    };
    // The bytes are printed in hex so that a failing case shows its control bytes.
    for (const auto& c : casos) {
        const LeituraBalanca r = Balanca::Interpretar(c.recebido);
        EXPECT_EQ(r.situacao, c.situacao) << c.recebido.toHex(' ').toStdString();
        EXPECT_EQ(r.peso, kg(c.peso)) << c.recebido.toHex(' ').toStdString();
    }
}

TEST(Balanca, LePesoDaBalancaSimulada)
{
    using C = FakeScale::Config;
    using P = FakeScale::Protocolo;
    using R = FakeScale::Resposta;
    struct Caso { const char* nome; C config; const char* esperado; };
    auto cfg = [](auto ajuste) { C c; ajuste(c); return c; };
    const Caso casos[] = {
        {"toledo B", cfg([](C& c) { c.pesoKg = kg("1.25"); }), "1.250"},
        {"toledo C com kg", cfg([](C& c) { c.protocolo = P::ToledoC; c.comPonto = true; c.sufixoKg = true; c.pesoKg = kg("0.735"); }), "0.735"},
        {"filizola 5", cfg([](C& c) { c.protocolo = P::Filizola; c.pesoKg = kg("12.5"); }), "12.500"},
        {"filizola 6", cfg([](C& c) { c.protocolo = P::Filizola; c.digitos = 6; c.pesoKg = kg("123.456"); }), "123.456"},
        {"filizola com ponto", cfg([](C& c) { c.protocolo = P::Filizola; c.comPonto = true; c.pesoKg = kg("2.04"); }), "2.040"},
        {"instavel e depois estavel", cfg([](C& c) { c.instavel = 3; c.pesoKg = kg("0.5"); }), "0.500"},
        {"lixo antes, aos poucos", cfg([](C& c) { c.lixo = "\x10??\x03"; c.aosPoucos = true; c.pesoKg = kg("3.333"); }), "3.333"},
        {"negativo", cfg([](C& c) { c.resposta = R::Negativo; }), "0"},
        {"sobrecarga", cfg([](C& c) { c.resposta = R::Sobrecarga; }), "0"},
    };
    // One simulated port and one active reader serve every case. `configurar` changes the fake's
    // behaviour between reads without reopening.
    FakeScale balanca;
    Balanca b;
    b.Porta = balanca.porta();
    b.Modelo = Balanca::ModeloToledo;
    b.Baud = 9600;
    b.Ativar();
    ASSERT_TRUE(b.Ativo());
    for (const auto& c : casos) {
        balanca.configurar(c.config);
        const int antes = balanca.pedidos();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(b.LePeso(3000), kg(c.esperado)) << c.nome;
        // Even garbage, slow delivery or a few unstable frames resolve well before the 3000 ms
        // limit.
        EXPECT_LT(msDesde(t0), 2000) << c.nome;  // answers never wait for the time-out
        // With n unstable replies first, more than n requests are needed: each unstable reply
        // leads to another request.
        if (c.config.instavel > 0) {
            EXPECT_GT(balanca.pedidos() - antes, c.config.instavel) << c.nome;
        }
    }

    // the line is set to the configured speed
    const int fd = ::open(QFile::encodeName(balanca.porta()).constData(), O_RDWR | O_NOCTTY);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
    ::close(fd);
}

TEST(Balanca, SemRespostaDaZeroNoTempoLimite)
{
    FakeScale::Config mudo;
    mudo.resposta = FakeScale::Resposta::Mudo;
    FakeScale::Config instavel;
    instavel.instavel = 1000000;
    // A silent scale and one unstable forever both give zero only after the full 400 ms limit. At
    // least one request proves the reader actually asked.
    for (const auto& config : {mudo, instavel}) {
        FakeScale balanca(config);
        Balanca b;
        b.Porta = balanca.porta();
        b.Modelo = Balanca::ModeloFilizola;
        b.Ativar();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(b.LePeso(400), Decimal());
        const auto ms = msDesde(t0);
        EXPECT_GE(ms, 390);
        EXPECT_LT(ms, 1500);
        EXPECT_GE(balanca.pedidos(), 1);
    }
}

TEST(Balanca, AtivarRecusaPortaOuModeloInvalidos)
{
    FakeScale balanca;
    QTemporaryDir dir;
    QFile arquivo(dir.path() + "/naoserial");
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();

    struct Caso { QString porta; int modelo; int baud; };
    // A missing path, a regular file, no model and an unsupported speed each make `Ativar` throw.
    // `LePeso` on the inactive reader then returns 0 without waiting, and zero requests confirm
    // nothing reached the fake's port.
    const Caso casos[] = {
        {dir.path() + "/nao-existe", Balanca::ModeloToledo, 2400},
        {arquivo.fileName(), Balanca::ModeloToledo, 2400},   // not a serial line
        {balanca.porta(), Balanca::ModeloNenhum, 2400},
        {balanca.porta(), Balanca::ModeloToledo, 1234},
    };
    for (const auto& c : casos) {
        Balanca b;
        b.Porta = c.porta;
        b.Modelo = c.modelo;
        b.Baud = c.baud;
        EXPECT_THROW(b.Ativar(), BalancaErro) << c.porta.toStdString() << " " << c.modelo << " " << c.baud;
        EXPECT_FALSE(b.Ativo());
        EXPECT_EQ(b.LePeso(100), Decimal());  // not active: 0 at once
    }
    EXPECT_EQ(balanca.pedidos(), 0);
}
