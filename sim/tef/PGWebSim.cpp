// Simulator of the card terminal's client library: the same C API as the
// vendor's, driven by a scenario file so tests and the demo can run sales,
// denials, pin-pad cancels and pending transactions without a terminal.
// Scenario format and files: README.md next to this file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "payment/tef/PGWebApi.h"

#define PGWEB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// ------------------------------------------------------------------ text

// The library only speaks printable ASCII: accents are folded, the rest
// becomes '?'. Receipts keep '\r' as line break.
std::string ascii(const std::string& s, bool comCR = false)
{
    static const char dobra[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0x100;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
        }
        i += n;
        if (cp == '\r' && comCR)
            out += '\r';
        else if (cp >= 0x20 && cp < 0x7F)
            out += static_cast<char>(cp);
        else if (cp >= 0xC0 && cp <= 0xFF)
            out += dobra[cp - 0xC0];
        else if (cp < 0x20)
            out += ' ';
        else
            out += '?';
    }
    return out;
}

bool ehAscii(const char* s)
{
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) < 0x20 || static_cast<unsigned char>(*s) > 0x7E)
            return false;
    return true;
}

void copiar(char* destino, size_t tamanho, const std::string& s)
{
    const size_t n = std::min(s.size(), tamanho - 1);
    std::memcpy(destino, s.data(), n);
    destino[n] = '\0';
}

std::string zeros(long long v, int largura)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", largura, v);
    return buf;
}

// Amount in cents ("1234") as reais ("12,34", "1.234,56").
std::string reais(const std::string& centavos)
{
    long long v = 0;
    for (char c : centavos) {
        if (c < '0' || c > '9')
            return "0,00";
        v = v * 10 + (c - '0');
        if (v > 100000000000000LL)
            return "0,00";
    }
    std::string inteiro = std::to_string(v / 100);
    for (int p = static_cast<int>(inteiro.size()) - 3; p > 0; p -= 3)
        inteiro.insert(static_cast<size_t>(p), ".");
    return inteiro + "," + zeros(v % 100, 2);
}

int inteiro(const std::string& s, int padrao)
{
    try {
        size_t fim = 0;
        const int v = std::stoi(s, &fim);
        return fim == s.size() ? v : padrao;
    } catch (const std::exception&) {
        return padrao;
    }
}

// ------------------------------------------------------------------ scenario

// Pin-pad capture kinds: the scenario's name, the item kind and the
// message shown while it runs when the scenario gives none.
struct TipoPinPad {
    const char* tipo;
    uint8_t dado;
    const char* mensagem;
};
const TipoPinPad kTiposPinPad[] = {
    {"cartao", PWDAT_CARDINF, "INSIRA OU PASSE O CARTAO"},
    {"senha", PWDAT_PPENCPIN, "DIGITE A SENHA"},
};

struct Captura {
    uint8_t dado = 0;
    uint16_t info = 0;
    std::string prompt;
    std::vector<std::string> opcoes, valores;  // menu
    std::string mascara, inicial;             // typed
    int minimo = 1, maximo = 40;
    bool oculto = false;
    std::vector<std::string> mensagens;  // pin-pad
    bool cancelar = false;
    std::string dados;   // QR code
    int esperas = 0;     // QR code: PWRET_NOTHING answers while it is up

    bool pinPad() const { return dado != PWDAT_MENU && dado != PWDAT_TYPED && dado != PWDAT_DSPQRCODE; }
};

std::vector<std::string> textos(const json& j, const char* chave)
{
    std::vector<std::string> v;
    if (!j.contains(chave))
        return v;
    if (!j.at(chave).is_array())
        throw std::runtime_error(std::string("\"") + chave + "\" deve ser uma lista");
    for (const json& x : j.at(chave))
        v.push_back(ascii(x.get<std::string>()));
    return v;
}

Captura lerCaptura(const json& j)
{
    if (!j.is_object())
        throw std::runtime_error("cada captura deve ser um objeto");
    Captura c;
    const std::string tipo = j.value("tipo", "");
    c.info = j.value("info", 0);
    c.prompt = ascii(j.value("prompt", ""));
    if (tipo == "menu") {
        c.dado = PWDAT_MENU;
        c.opcoes = textos(j, "opcoes");
        c.valores = textos(j, "valores");
        if (c.valores.empty())
            for (size_t i = 0; i < c.opcoes.size(); ++i)
                c.valores.push_back(std::to_string(i + 1));
        if (c.opcoes.empty() || c.opcoes.size() > 40 || c.opcoes.size() != c.valores.size())
            throw std::runtime_error("menu: \"opcoes\" (1 a 40) e \"valores\" do mesmo tamanho");
    } else if (tipo == "digitado") {
        c.dado = PWDAT_TYPED;
        c.mascara = ascii(j.value("mascara", ""));
        c.minimo = j.value("min", 1);
        c.maximo = j.value("max", 40);
        c.oculto = j.value("oculto", false);
        c.inicial = ascii(j.value("inicial", ""));
        if (c.minimo < 0 || c.maximo > 255 || c.minimo > c.maximo)
            throw std::runtime_error("digitado: \"min\"/\"max\" invalidos");
    } else if (tipo == "qrcode") {
        c.dado = PWDAT_DSPQRCODE;
        c.dados = ascii(j.value("dados", ""));
        c.esperas = j.value("esperas", 2);
        if (c.dados.empty() || c.dados.size() >= sizeof(PW_GetData{}.szPrompt) || c.esperas < 0)
            throw std::runtime_error("qrcode: \"dados\" (1 a 83 caracteres) e \"esperas\" >= 0");
        return c;
    } else {
        for (const TipoPinPad& t : kTiposPinPad)
            if (tipo == t.tipo) {
                c.dado = t.dado;
                c.mensagens = textos(j, "mensagens");
                if (!j.contains("mensagens"))
                    c.mensagens.push_back(t.mensagem);
                if (c.prompt.empty())
                    c.prompt = t.mensagem;
                c.cancelar = j.value("cancelar", false);
            }
        if (c.dado == 0)
            throw std::runtime_error("tipo de captura desconhecido: \"" + tipo + "\"");
    }
    if (!c.pinPad() && c.info == 0)
        throw std::runtime_error("captura \"" + tipo + "\" sem \"info\"");
    return c;
}

// ------------------------------------------------------------------ state

struct PassoPinPad {
    bool ativo = false;
    int captura = -1;  // item of the transaction, -1 for a card removal
    std::vector<std::string> mensagens;
    size_t proxima = 0;
    bool esperou = false;  // PWRET_NOTHING already given
    bool cancelar = false;
    bool abortado = false;
};

struct Transacao {
    bool ativa = false;
    uint8_t oper = 0;
    json secao = json::object();
    std::vector<Captura> capturas;
    std::map<uint16_t, std::string> parametros;
    size_t proxima = 0;
    int perguntada = -1;  // item last given with PWRET_MOREDATA
    std::set<size_t> pinPadConcluidas;
    bool cancelada = false;
    int processando = 0;   // PWRET_NOTHING answers left before the result
    int qrFase = 0;        // QR code item: 0 not shown, 1.. waits, then taken down
    bool esperando = false;  // the last answer was PWRET_NOTHING
};

struct Simulador {
    bool iniciada = false;
    fs::path dir;
    json cenario = json::object();
    // persistent (estado.json)
    bool instalado = false;
    long long nsu = 1000;
    json pendente;                      // null or the unconfirmed transaction
    json resolvidas = json::array();    // the last ones confirmed or reversed
    // this process
    Transacao trn;
    PassoPinPad pp;
    std::map<uint16_t, std::string> resultados;

    ~Simulador()
    {
        if (iniciada && trn.ativa)
            finalizar(0, "abandonada", "", true);
    }

    void registrar(const json& linha)
    {
        std::ofstream f(dir / "transacoes.log", std::ios::app);
        f << linha.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    }

    void salvarEstado()
    {
        const json j = {{"instalado", instalado}, {"nsu", nsu}, {"pendente", pendente}, {"resolvidas", resolvidas}};
        const fs::path tmp = dir / "estado.json.tmp";
        {
            std::ofstream f(tmp, std::ios::trunc);
            f << j.dump(2) << '\n';
        }
        std::error_code ec;
        fs::rename(tmp, dir / "estado.json", ec);
    }

    void lerEstado()
    {
        std::ifstream f(dir / "estado.json");
        if (!f)
            return;
        const json j = json::parse(f);
        instalado = j.value("instalado", false);
        nsu = j.value("nsu", 1000LL);
        pendente = j.contains("pendente") ? j.at("pendente") : json();
        resolvidas = j.contains("resolvidas") ? j.at("resolvidas") : json::array();
    }

    void lerCenario()
    {
        std::ifstream f(dir / "cenario.json");
        cenario = f ? json::parse(f) : json::object();
        if (!cenario.is_object())
            throw std::runtime_error("cenario.json deve ser um objeto");
    }

    bool estaInstalado() const { return instalado || cenario.value("instalado", true); }

    int16_t finalizar(int16_t rc, const std::string& status, const std::string& nsuTrn = "", bool semResultado = false)
    {
        json param = json::object();
        for (const auto& [id, v] : trn.parametros)
            param[std::to_string(id)] = v;
        registrar({{"operacao", trn.oper},
                   {"parametros", param},
                   {"resultado", semResultado ? json() : json(rc)},
                   {"nsu", nsuTrn},
                   {"status", status}});
        trn.ativa = false;
        trn.perguntada = -1;
        pp = PassoPinPad{};
        return rc;
    }

    void res(uint16_t id, const std::string& v, bool comCR = false) { resultados[id] = ascii(v, comCR); }

    std::string param(uint16_t id, const std::string& padrao) const
    {
        const auto it = trn.parametros.find(id);
        return it == trn.parametros.end() ? padrao : it->second;
    }

    bool satisfeita(size_t i) const
    {
        const Captura& c = trn.capturas[i];
        if (c.pinPad() || c.dado == PWDAT_DSPQRCODE)
            return trn.pinPadConcluidas.count(i) > 0;
        const auto it = trn.parametros.find(c.info);
        if (it == trn.parametros.end())
            return false;
        if (c.dado == PWDAT_MENU)
            return std::find(c.valores.begin(), c.valores.end(), it->second) != c.valores.end();
        const int n = static_cast<int>(it->second.size());
        return n >= c.minimo && n <= c.maximo;
    }

    void preencher(PW_GetData& d, const Captura& c) const
    {
        std::memset(&d, 0, sizeof d);
        d.wIdentificador = c.info;
        d.bTipoDeDado = c.dado;
        copiar(d.szPrompt, sizeof d.szPrompt, c.prompt);
        if (c.dado == PWDAT_MENU) {
            d.bNumOpcoesMenu = static_cast<uint8_t>(c.opcoes.size());
            for (size_t i = 0; i < c.opcoes.size(); ++i) {
                copiar(d.vszTextoMenu[i], sizeof d.vszTextoMenu[i], c.opcoes[i]);
                copiar(d.vszValorMenu[i], sizeof d.vszValorMenu[i], c.valores[i]);
            }
            d.bTeclasDeAtalho = 1;
        } else if (c.dado == PWDAT_TYPED) {
            copiar(d.szMascaraDeCaptura, sizeof d.szMascaraDeCaptura, c.mascara);
            d.bTamanhoMinimo = static_cast<uint8_t>(c.minimo);
            d.bTamanhoMaximo = static_cast<uint8_t>(c.maximo);
            d.bOcultarDadosDigitados = c.oculto ? 1 : 0;
            copiar(d.szValorInicial, sizeof d.szValorInicial, c.inicial);
        }
    }

    // Refs of a new authorisation; all different so a swapped argument shows.
    json novasReferencias(const std::string& rede)
    {
        const long long n = nsu++;
        salvarEstado();
        return {{"reqnum", zeros(n, 8)},
                {"autlocref", "7" + zeros(n, 8)},
                {"autextref", std::to_string(n)},
                {"virtmerch", "9000001"},
                {"authsyst", rede}};
    }

    void referenciasNosResultados(const json& refs)
    {
        res(PWINFO_REQNUM, refs.at("reqnum").get<std::string>());
        res(PWINFO_AUTLOCREF, refs.at("autlocref").get<std::string>());
        res(PWINFO_AUTEXTREF, refs.at("autextref").get<std::string>());
        res(PWINFO_VIRTMERCH, refs.at("virtmerch").get<std::string>());
        res(PWINFO_AUTHSYST, refs.at("authsyst").get<std::string>());
        char quando[16];
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        std::strftime(quando, sizeof quando, "%Y%m%d%H%M%S", &tm);
        res(PWINFO_DATETIME, quando);
    }

    void comprovantesDaVenda(const json& refs, const std::string& bandeira, const std::string& autorizacao,
                             const std::string& pan)
    {
        const int tipo = inteiro(param(PWINFO_CARDTYPE, "1"), 1);
        const char* modalidade = tipo == 2 ? "DEBITO" : tipo == 4 ? "VOUCHER" : "CREDITO";
        const int parcelas = inteiro(param(PWINFO_INSTALLMENTS, "1"), 1);
        const std::string valor = "VALOR: R$ " + reais(param(PWINFO_TOTAMNT, "0"));
        const std::string dt = resultados[PWINFO_DATETIME];
        std::string corpo = ascii(refs.at("authsyst").get<std::string>()) + "\r" + bandeira + " - " + modalidade +
                            "\rESTAB: 1234567890\rCARTAO: " + pan + "\rDATA: " + dt.substr(6, 2) + "/" +
                            dt.substr(4, 2) + "/" + dt.substr(0, 4) + " " + dt.substr(8, 2) + ":" +
                            dt.substr(10, 2) + "\rNSU: " + refs.at("autextref").get<std::string>() +
                            "  AUT: " + autorizacao + "\r" + valor + "\r";
        if (parcelas > 1)
            corpo += "PARCELADO EM " + std::to_string(parcelas) + " VEZES\r";
        corpo += "TRANSACAO AUTORIZADA MEDIANTE\rUSO DE SENHA PESSOAL";
        res(PWINFO_RCPTFULL, "COMPROVANTE DE VENDA\r" + corpo, true);
        res(PWINFO_RCPTMERCH, "VIA ESTABELECIMENTO\r" + corpo, true);
        res(PWINFO_RCPTCHOLDER, "VIA CLIENTE\r" + corpo, true);
        res(PWINFO_RCPTCHSHORT,
            refs.at("authsyst").get<std::string>() + " " + bandeira + "\rNSU: " +
                refs.at("autextref").get<std::string>() + " AUT: " + autorizacao + "\r" + valor,
            true);
    }

    int16_t aprovar()
    {
        const json& s = trn.secao;
        const bool venda = trn.oper == PWOPER_SALE;
        const std::string rede = ascii(s.value("rede", param(PWINFO_AUTHSYST, "REDE")));
        const json refs = novasReferencias(rede);
        referenciasNosResultados(refs);
        const int cnfreq = s.value("cnfreq", venda ? 1 : 0);
        const int vias = s.value("vias", venda ? 3 : 0);
        res(PWINFO_CNFREQ, std::to_string(cnfreq));
        res(PWINFO_RCPTPRN, std::to_string(vias));
        res(PWINFO_AUTMERCHID, "1234567890");
        if (trn.parametros.count(PWINFO_FISCALREF))
            res(PWINFO_FISCALREF, param(PWINFO_FISCALREF, ""));
        if (venda) {
            const std::string bandeira = ascii(s.value("bandeira", "VISA"));
            const std::string autorizacao = ascii(s.value("autorizacao", "123456"));
            const std::string pan = ascii(s.value("pan", "411111******1111"));
            res(PWINFO_RESULTMSG, s.value("mensagem", "TRANSACAO APROVADA"));
            res(PWINFO_AUTHCODE, autorizacao);
            res(PWINFO_CARDNAME, bandeira);
            res(PWINFO_CARDNAMESTD, bandeira);
            res(PWINFO_CARDPARCPAN, pan);
            res(PWINFO_TOTAMNT, param(PWINFO_TOTAMNT, "0"));
            res(PWINFO_CURRENCY, param(PWINFO_CURRENCY, "986"));
            res(PWINFO_CARDTYPE, param(PWINFO_CARDTYPE, "1"));
            res(PWINFO_FINTYPE, param(PWINFO_FINTYPE, "1"));
            res(PWINFO_INSTALLMENTS, param(PWINFO_INSTALLMENTS, "1"));
            res(PWINFO_PAYMNTTYPE, param(PWINFO_PAYMNTTYPE, "1"));
            comprovantesDaVenda(refs, bandeira, autorizacao, pan);
        } else {
            const std::string msg = ascii(s.value("mensagem", "OPERACAO CONCLUIDA"));
            res(PWINFO_RESULTMSG, msg);
            if (vias > 0) {
                const std::string c = "COMPROVANTE\r" + rede + "\r" + msg + "\rNSU: " +
                                      refs.at("autextref").get<std::string>();
                for (uint16_t id : {PWINFO_RCPTFULL, PWINFO_RCPTMERCH, PWINFO_RCPTCHOLDER, PWINFO_RCPTCHSHORT})
                    res(id, c, true);
            }
        }
        if (cnfreq == 1) {
            pendente = refs;
            pendente["operacao"] = trn.oper;
            pendente["valor"] = param(PWINFO_TOTAMNT, "");
            salvarEstado();
        }
        return finalizar(PWRET_OK, "aprovada", refs.at("autextref").get<std::string>());
    }

    int16_t executar(PW_GetData vst[], int16_t* num)
    {
        *num = 0;
        trn.esperando = false;
        pp = PassoPinPad{};  // a pin-pad step left running is dropped
        if (trn.cancelada) {
            res(PWINFO_RESULTMSG, "OPERACAO CANCELADA");
            return finalizar(PWRET_CANCEL, "cancelada");
        }
        if (!pendente.is_null()) {
            res(PWINFO_RESULTMSG, "EXISTE TRANSACAO PENDENTE");
            res(PWINFO_PNDAUTHSYST, pendente.value("authsyst", ""));
            res(PWINFO_PNDVIRTMERCH, pendente.value("virtmerch", ""));
            res(PWINFO_PNDREQNUM, pendente.value("reqnum", ""));
            res(PWINFO_PNDAUTLOCREF, pendente.value("autlocref", ""));
            res(PWINFO_PNDAUTEXTREF, pendente.value("autextref", ""));
            return finalizar(PWRET_FROMHOSTPENDTRN, "bloqueada_pendencia");
        }
        if (trn.oper == PWOPER_INSTALL) {
            instalado = true;
            salvarEstado();
            res(PWINFO_RESULTMSG, "INSTALACAO CONCLUIDA");
            return finalizar(PWRET_OK, "instalada");
        }
        if (!estaInstalado())
            return finalizar(PWRET_NOTINST, "nao_instalada");

        while (trn.proxima < trn.capturas.size() && satisfeita(trn.proxima))
            ++trn.proxima;
        if (trn.proxima < trn.capturas.size() && trn.capturas[trn.proxima].dado == PWDAT_DSPQRCODE) {
            // shown, waited on while the customer reads it, then taken down
            const Captura& c = trn.capturas[trn.proxima];
            trn.perguntada = static_cast<int>(trn.proxima);
            if (trn.qrFase > 0 && trn.qrFase <= c.esperas) {
                ++trn.qrFase;
                trn.esperando = true;
                return PWRET_NOTHING;
            }
            std::memset(&vst[0], 0, sizeof vst[0]);
            vst[0].bTipoDeDado = PWDAT_DSPQRCODE;
            if (trn.qrFase == 0) {
                copiar(vst[0].szPrompt, sizeof vst[0].szPrompt, c.dados);
                trn.qrFase = 1;
            } else {
                trn.qrFase = 0;
                trn.pinPadConcluidas.insert(trn.proxima);
            }
            *num = 1;
            return PWRET_MOREDATA;
        }
        if (trn.proxima < trn.capturas.size()) {
            preencher(vst[0], trn.capturas[trn.proxima]);
            *num = 1;
            trn.perguntada = static_cast<int>(trn.proxima);
            return PWRET_MOREDATA;
        }

        if (trn.processando > 0) {
            // the host takes its time
            --trn.processando;
            trn.esperando = true;
            return PWRET_NOTHING;
        }
        const std::string resultado = trn.secao.value("resultado", "aprovada");
        if (resultado == "negada") {
            res(PWINFO_RESULTMSG, trn.secao.value("mensagem", "TRANSACAO NEGADA"));
            return finalizar(PWRET_FROMHOST, "negada");
        }
        if (resultado == "erro_conexao") {
            res(PWINFO_RESULTMSG, trn.secao.value("mensagem", "ERRO DE COMUNICACAO"));
            return finalizar(PWRET_HOSTCONNERR, "erro_conexao");
        }
        return aprovar();
    }

    int16_t iniciarPasso(uint16_t indice, uint8_t dado)
    {
        if (!trn.ativa)
            return PWRET_TRNNOTINIT;
        if (pp.ativo || trn.perguntada < 0)
            return PWRET_INVCALL;
        if (indice != 0)  // one item is given at a time
            return PWRET_INVPARAM;
        const Captura& c = trn.capturas[static_cast<size_t>(trn.perguntada)];
        if (c.dado != dado)
            return PWRET_INVCALL;
        pp = PassoPinPad{};
        pp.ativo = true;
        pp.captura = trn.perguntada;
        pp.mensagens = c.mensagens;
        pp.cancelar = c.cancelar;
        return PWRET_OK;
    }

    int16_t laco(char* display, uint32_t tamanho)
    {
        if (!pp.ativo)
            return PWRET_INVCALL;
        const bool daTransacao = pp.captura >= 0 && trn.ativa;
        const auto cancelar = [&] {
            pp = PassoPinPad{};
            if (daTransacao)
                trn.cancelada = true;
            return PWRET_CANCEL;
        };
        if (pp.abortado)
            return cancelar();
        if (pp.proxima < pp.mensagens.size()) {
            const std::string& m = pp.mensagens[pp.proxima];
            if (!display || tamanho < m.size() + 1)
                return PWRET_BUFOVFLW;
            copiar(display, tamanho, m);
            ++pp.proxima;
            return PWRET_DISPLAY;
        }
        if (pp.cancelar)
            return cancelar();
        if (!pp.esperou) {
            pp.esperou = true;
            return PWRET_NOTHING;
        }
        if (daTransacao)
            trn.pinPadConcluidas.insert(static_cast<size_t>(pp.captura));
        pp = PassoPinPad{};
        return PWRET_OK;
    }

    int16_t confirmar(uint32_t status, const std::string& reqnum, const std::string& locref,
                      const std::string& extref, const std::string& virtmerch, const std::string& authsyst)
    {
        const auto confere = [&](const json& t) {
            return t.is_object() && t.value("reqnum", "") == reqnum && t.value("autlocref", "") == locref &&
                   t.value("autextref", "") == extref && t.value("virtmerch", "") == virtmerch &&
                   t.value("authsyst", "") == authsyst;
        };
        const std::string situacao = (status & 0xFF) == 0x21 ? "confirmada" : (status & 0xFF) == 0x31 ? "desfeita" : "";
        int16_t rc = PWRET_INVPARAM;
        json linha = {{"confirmacao", status}, {"reqnum", reqnum}, {"nsu", extref}};
        lerCenario();
        if (cenario.value("confirmacao", "") == "erro_conexao") {
            // the host never heard of it: the transaction stays pending
            linha["resultado"] = PWRET_HOSTCONNERR;
            registrar(linha);
            return PWRET_HOSTCONNERR;
        }
        if (!situacao.empty()) {
            if (confere(pendente)) {
                json t = pendente;
                t["situacao"] = situacao;
                resolvidas.push_back(t);
                while (resolvidas.size() > 50)
                    resolvidas.erase(resolvidas.begin());
                pendente = json();
                salvarEstado();
                linha["situacao"] = situacao;
                rc = PWRET_OK;
            } else {
                // Asking again about one already resolved changes nothing.
                for (const json& t : resolvidas)
                    if (confere(t)) {
                        linha["situacao"] = t.value("situacao", "");
                        rc = PWRET_OK;
                    }
            }
        }
        linha["resultado"] = rc;
        registrar(linha);
        return rc;
    }
};

Simulador& sim()
{
    static Simulador s;
    return s;
}

std::string texto(const char* s)
{
    return s ? std::string(s) : std::string();
}

void avisar(const std::string& msg)
{
    std::fprintf(stderr, "pgwebsim: %s\n", msg.c_str());
}

}  // namespace

// ------------------------------------------------------------------ API

PGWEB_EXPORT int16_t PW_iInit(const char* pszWorkingDir)
{
    Simulador& s = sim();
    if (s.iniciada)
        return PWRET_INVCALL;
    std::error_code ec;
    if (!pszWorkingDir || !*pszWorkingDir || !fs::is_directory(pszWorkingDir, ec) ||
        access(pszWorkingDir, W_OK) != 0)
        return PWRET_WRITERR;
    s.dir = pszWorkingDir;
    try {
        s.lerEstado();
        s.lerCenario();
    } catch (const std::exception& e) {
        avisar(std::string("iniciando em ") + pszWorkingDir + ": " + e.what());
        return PWRET_INTERNALERR;
    }
    s.iniciada = true;
    return PWRET_OK;
}

PGWEB_EXPORT int16_t PW_iNewTransac(uint8_t bOper)
{
    Simulador& s = sim();
    if (!s.iniciada)
        return PWRET_DLLNOTINIT;
    if (s.trn.ativa)
        s.finalizar(0, "abandonada", "", true);
    s.trn = Transacao{};
    s.pp = PassoPinPad{};
    s.resultados.clear();
    try {
        s.lerCenario();
        s.trn.oper = bOper;
        if (bOper != PWOPER_INSTALL) {
            const char* chave = bOper == PWOPER_SALE ? "venda" : "adm";
            if (s.cenario.contains(chave))
                s.trn.secao = s.cenario.at(chave);
            if (!s.trn.secao.is_object())
                throw std::runtime_error(std::string("\"") + chave + "\" deve ser um objeto");
            const std::string r = s.trn.secao.value("resultado", "aprovada");
            if (r != "aprovada" && r != "negada" && r != "erro_conexao")
                throw std::runtime_error("resultado desconhecido: \"" + r + "\"");
            if (s.trn.secao.contains("capturas"))
                for (const json& c : s.trn.secao.at("capturas"))
                    s.trn.capturas.push_back(lerCaptura(c));
            s.trn.processando = s.trn.secao.value("processando", 0);
        }
    } catch (const std::exception& e) {
        avisar("cenario.json: " + std::string(e.what()));
        s.trn = Transacao{};
        return PWRET_INTERNALERR;
    }
    s.trn.ativa = true;
    return PWRET_OK;
}

PGWEB_EXPORT int16_t PW_iAddParam(uint16_t wParam, const char* pszValue)
{
    Simulador& s = sim();
    if (!s.iniciada)
        return PWRET_DLLNOTINIT;
    if (!s.trn.ativa)
        return PWRET_TRNNOTINIT;
    if (!pszValue || !ehAscii(pszValue))
        return PWRET_INVPARAM;
    s.trn.parametros[wParam] = pszValue;
    return PWRET_OK;
}

PGWEB_EXPORT int16_t PW_iExecTransac(PW_GetData vstParam[], int16_t* piNumParam)
{
    Simulador& s = sim();
    if (!s.iniciada)
        return PWRET_DLLNOTINIT;
    if (!s.trn.ativa)
        return PWRET_TRNNOTINIT;
    if (!vstParam || !piNumParam || *piNumParam < 1)
        return PWRET_INVPARAM;
    return s.executar(vstParam, piNumParam);
}

PGWEB_EXPORT int16_t PW_iGetResult(int16_t iInfo, char* pszData, uint32_t ulDataSize)
{
    Simulador& s = sim();
    if (!s.iniciada)
        return PWRET_DLLNOTINIT;
    if (!pszData)
        return PWRET_INVPARAM;
    const auto it = s.resultados.find(static_cast<uint16_t>(iInfo));
    if (it == s.resultados.end())
        return PWRET_NODATA;
    if (ulDataSize < it->second.size() + 1)
        return PWRET_BUFOVFLW;
    copiar(pszData, ulDataSize, it->second);
    return PWRET_OK;
}

PGWEB_EXPORT int16_t PW_iConfirmation(uint32_t ulResult, const char* pszReqNum, const char* pszLocRef,
                                      const char* pszExtRef, const char* pszVirtMerch, const char* pszAuthSyst)
{
    Simulador& s = sim();
    if (!s.iniciada)
        return PWRET_DLLNOTINIT;
    return s.confirmar(ulResult, texto(pszReqNum), texto(pszLocRef), texto(pszExtRef), texto(pszVirtMerch),
                       texto(pszAuthSyst));
}

PGWEB_EXPORT int16_t PW_iIdleProc(void)
{
    return sim().iniciada ? PWRET_OK : PWRET_DLLNOTINIT;
}

PGWEB_EXPORT int16_t PW_iPPEventLoop(char* pszDisplay, uint32_t ulDisplaySize)
{
    Simulador& s = sim();
    return s.iniciada ? s.laco(pszDisplay, ulDisplaySize) : PWRET_DLLNOTINIT;
}

PGWEB_EXPORT int16_t PW_iPPAbort(void)
{
    Simulador& s = sim();
    if (!s.iniciada)
        return PWRET_DLLNOTINIT;
    if (s.pp.ativo)
        s.pp.abortado = true;
    else if (s.trn.ativa && (s.trn.perguntada >= 0 || s.trn.esperando))
        s.trn.cancelada = true;  // the operator gave up on the item asked, or while the host worked
    return PWRET_OK;
}

PGWEB_EXPORT int16_t PW_iPPRemoveCard(void)
{
    Simulador& s = sim();
    if (!s.iniciada)
        return PWRET_DLLNOTINIT;
    if (s.pp.ativo)
        return PWRET_INVCALL;
    s.pp = PassoPinPad{};
    s.pp.ativo = true;
    s.pp.mensagens = {"RETIRE O CARTAO"};
    return PWRET_OK;
}

PGWEB_EXPORT int16_t PW_iPPDisplay(const char* pszMsg)
{
    if (!sim().iniciada)
        return PWRET_DLLNOTINIT;
    return pszMsg ? PWRET_OK : PWRET_INVPARAM;
}

// Typed by the customer on the PIN pad: the scenario's "dados_pinpad"
// {"valor": "..."} or {"cancelar": true}; re-read like the rest.
PGWEB_EXPORT int16_t PW_iPPGetUserData(uint16_t uiMessageId, uint8_t bMinLen, uint8_t bMaxLen, int16_t iToutSec,
                                       char* pszData)
{
    Simulador& s = sim();
    if (!s.iniciada)
        return PWRET_DLLNOTINIT;
    if (!pszData || bMinLen > bMaxLen)
        return PWRET_INVPARAM;
    s.lerCenario();
    const json d = s.cenario.value("dados_pinpad", json::object());
    s.registrar({{"dados_pinpad", uiMessageId}, {"min", bMinLen}, {"max", bMaxLen}});
    if (d.value("cancelar", false))
        return PWRET_CANCEL;
    const std::string v = d.value("valor", std::string());
    if (v.empty())
        return PWRET_TIMEOUT;
    if (v.size() < bMinLen || v.size() > bMaxLen)
        return PWRET_INVPARAM;
    std::memcpy(pszData, v.c_str(), v.size() + 1);
    return PWRET_OK;
}

#define PASSO_PINPAD(nome, dado)                                                     \
    PGWEB_EXPORT int16_t nome(uint16_t uiIndex)                                      \
    {                                                                                \
        Simulador& s = sim();                                                        \
        return s.iniciada ? s.iniciarPasso(uiIndex, dado) : PWRET_DLLNOTINIT;        \
    }

PASSO_PINPAD(PW_iPPGetCard, PWDAT_CARDINF)
PASSO_PINPAD(PW_iPPGetPIN, PWDAT_PPENCPIN)
PASSO_PINPAD(PW_iPPGetData, PWDAT_PPENTRY)
PASSO_PINPAD(PW_iPPGoOnChip, PWDAT_CARDOFF)
PASSO_PINPAD(PW_iPPFinishChip, PWDAT_CARDONL)
PASSO_PINPAD(PW_iPPConfirmData, PWDAT_PPCONF)
PASSO_PINPAD(PW_iPPGenericCMD, PWDAT_PPGENCMD)
PASSO_PINPAD(PW_iPPPositiveConfirmation, PWDAT_PPDATAPOSCNF)
PASSO_PINPAD(PW_iPPTestKey, PWDAT_TSTKEY)
