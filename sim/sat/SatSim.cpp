// Emulator of a SAT device's library: the standard's C functions, a device
// that numbers, totals, signs and returns CF-e coupons, cancels the last
// one within 30 minutes and reports its status. Its state and its
// configuration live in the folder named by VELMORA_SAT_SIM_DIR, so the
// numbering survives restarts; tests steer it with controle.json there.
// README.md beside this file lists the files, the knobs and the codes.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#define SAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::mutex trava;
// The answer handed to the caller stays valid until the next call.
std::string respostaAtual;

// ------------------------------------------------------------------ files

fs::path pasta()
{
    const char* p = std::getenv("VELMORA_SAT_SIM_DIR");
    fs::path d = p && *p ? fs::path(p) : fs::temp_directory_path() / "velmora-sat-sim";
    std::error_code ec;
    fs::create_directories(d, ec);
    return d;
}

std::string lerArquivo(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

json lerJson(const fs::path& p)
{
    const std::string t = lerArquivo(p);
    if (t.empty()) return json::object();
    json j = json::parse(t, nullptr, false);
    return j.is_object() ? j : json::object();
}

// Written whole under another name, then renamed: a stop never leaves half a file.
void gravarArquivo(const fs::path& p, const std::string& texto)
{
    const fs::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << texto;
    }
    ::chmod(tmp.c_str(), 0600);
    fs::rename(tmp, p);
}

void gravarJson(const fs::path& p, const json& j) { gravarArquivo(p, j.dump(2)); }

// ------------------------------------------------------------------ text

std::string base64(const unsigned char* d, size_t n)
{
    std::string out(4 * ((n + 2) / 3), '\0');
    const int k = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d, int(n));
    out.resize(size_t(k));
    return out;
}
std::string base64(const std::string& s) { return base64(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

bool soDigitos(const std::string& s, size_t min, size_t max)
{
    if (s.size() < min || s.size() > max) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string zeros(long long v, int n)
{
    char b[32];
    std::snprintf(b, sizeof b, "%0*lld", n, v);
    return b;
}

// Canonical XML (C14N 1.0) escaping, so what is written is what is digested.
std::string escTexto(const std::string& s)
{
    std::string o;
    for (char c : s) {
        if (c == '&') o += "&amp;";
        else if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '\r') o += "&#xD;";
        else o += c;
    }
    return o;
}
std::string escAtributo(const std::string& s)
{
    std::string o;
    for (char c : s) {
        if (c == '&') o += "&amp;";
        else if (c == '<') o += "&lt;";
        else if (c == '"') o += "&quot;";
        else if (c == '\t') o += "&#x9;";
        else if (c == '\n') o += "&#xA;";
        else if (c == '\r') o += "&#xD;";
        else o += c;
    }
    return o;
}

// Writes elements in canonical form: attributes as given (callers give
// them sorted), every element with its end tag.
struct Escritor {
    std::string s;
    void abre(const std::string& n, const std::vector<std::pair<std::string, std::string>>& a = {})
    {
        s += "<" + n;
        for (const auto& [k, v] : a) s += " " + k + "=\"" + escAtributo(v) + "\"";
        s += ">";
    }
    void fecha(const std::string& n) { s += "</" + n + ">"; }
    void el(const std::string& n, const std::string& t)
    {
        abre(n);
        s += escTexto(t);
        fecha(n);
    }
    void seTiver(const std::string& n, const std::string& t)
    {
        if (!t.empty()) el(n, t);
    }
};

// ------------------------------------------------------------------ amounts
// Fixed point with 4 decimals (quantities and rates) and cents (money).

bool lerDecimal(const std::string& s, int64_t& out)
{
    if (s.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-') {
        neg = true;
        i = 1;
    }
    int64_t inteiro = 0, frac = 0;
    int casas = 0;
    bool ponto = false, algum = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !ponto) {
            ponto = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        algum = true;
        if (ponto) {
            if (casas >= 4) continue;
            frac = frac * 10 + (c - '0');
            ++casas;
        } else {
            inteiro = inteiro * 10 + (c - '0');
            if (inteiro > 100000000000LL) return false;
        }
    }
    if (!algum) return false;
    while (casas < 4) {
        frac *= 10;
        ++casas;
    }
    out = inteiro * 10000 + frac;
    if (neg) out = -out;
    return true;
}

// a / divisor, half up (A) or truncated (T).
int64_t dividir(__int128 a, __int128 divisor, bool truncar)
{
    if (truncar) return int64_t(a / divisor);
    return int64_t((a + divisor / 2) / divisor);
}

std::string centavos(int64_t v)
{
    const bool neg = v < 0;
    if (neg) v = -v;
    return (neg ? "-" : "") + std::to_string(v / 100) + "." + zeros(v % 100, 2);
}
std::string quatro(int64_t v) { return std::to_string(v / 10000) + "." + zeros(v % 10000, 4); }
std::string duas4(int64_t v) { return std::to_string(v / 10000) + "." + zeros((v % 10000) / 100, 2); }
std::string tres4(int64_t v) { return std::to_string(v / 10000) + "." + zeros((v % 10000) / 10, 3); }

// ------------------------------------------------------------------ documents

bool cpfValido(const std::string& c)
{
    if (!soDigitos(c, 11, 11) || c.find_first_not_of(c[0]) == std::string::npos) return false;
    for (int n : {9, 10}) {
        int soma = 0;
        for (int i = 0; i < n; ++i) soma += (c[size_t(i)] - '0') * (n + 1 - i);
        int dv = (soma * 10) % 11;
        if (dv == 10) dv = 0;
        if (dv != c[size_t(n)] - '0') return false;
    }
    return true;
}

bool cnpjValido(const std::string& c)
{
    if (!soDigitos(c, 14, 14) || c.find_first_not_of(c[0]) == std::string::npos) return false;
    static const int p1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int p2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    int s = 0;
    for (int i = 0; i < 12; ++i) s += (c[size_t(i)] - '0') * p1[i];
    int d1 = s % 11 < 2 ? 0 : 11 - s % 11;
    s = 0;
    for (int i = 0; i < 13; ++i) s += (c[size_t(i)] - '0') * p2[i];
    int d2 = s % 11 < 2 ? 0 : 11 - s % 11;
    return d1 == c[12] - '0' && d2 == c[13] - '0';
}

// Modulus 11 with weights 2..9 from the right; remainder under 2 gives 0.
int digitoChave(const std::string& chave43)
{
    int soma = 0, peso = 2;
    for (auto it = chave43.rbegin(); it != chave43.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

// ------------------------------------------------------------------ the device's key

struct Chave {
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    std::string certBase64;
    std::string emissao, vencimento;   // AAAAMMDD
    std::string arquivo;               // where it was read from
};

std::string dataAsn1(const ASN1_TIME* t)
{
    struct tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return "00000000";
    char b[16];
    std::strftime(b, sizeof b, "%Y%m%d", &tm);
    return b;
}

// Made once per state folder and kept there: the device's identity.
Chave& chaveDoDispositivo(const fs::path& dir, const std::string& serie)
{
    static Chave c;
    const fs::path pemChave = dir / "chave.pem", pemCert = dir / "certificado.pem";
    if (c.pkey && c.arquivo == pemChave.string()) return c;
    if (c.pkey) {
        EVP_PKEY_free(c.pkey);
        X509_free(c.cert);
        c = Chave{};
    }
    if (fs::exists(pemChave) && fs::exists(pemCert)) {
        FILE* f = std::fopen(pemChave.c_str(), "r");
        if (f) {
            c.pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
            std::fclose(f);
        }
        f = std::fopen(pemCert.c_str(), "r");
        if (f) {
            c.cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
            std::fclose(f);
        }
    }
    if (!c.pkey || !c.cert) {
        if (c.pkey) EVP_PKEY_free(c.pkey);
        if (c.cert) X509_free(c.cert);
        c.pkey = EVP_RSA_gen(2048);
        c.cert = X509_new();
        X509_set_version(c.cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c.cert), std::atol(serie.c_str()));
        X509_gmtime_adj(X509_getm_notBefore(c.cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(c.cert), 5L * 365 * 24 * 3600);
        X509_set_pubkey(c.cert, c.pkey);
        X509_NAME* nome = X509_get_subject_name(c.cert);
        X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("VelmoraPDV"), -1, -1, 0);
        const std::string cn = "EMULADOR SAT " + serie;
        X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                                   -1, 0);
        X509_set_issuer_name(c.cert, nome);
        X509_sign(c.cert, c.pkey, EVP_sha256());
        FILE* f = std::fopen(pemChave.c_str(), "w");
        if (f) {
            ::chmod(pemChave.c_str(), 0600);
            PEM_write_PrivateKey(f, c.pkey, nullptr, nullptr, 0, nullptr, nullptr);
            std::fclose(f);
        }
        f = std::fopen(pemCert.c_str(), "w");
        if (f) {
            PEM_write_X509(f, c.cert);
            std::fclose(f);
        }
    }
    unsigned char* der = nullptr;
    const int n = i2d_X509(c.cert, &der);
    c.certBase64 = n > 0 ? base64(der, size_t(n)) : std::string();
    OPENSSL_free(der);
    c.emissao = dataAsn1(X509_get0_notBefore(c.cert));
    c.vencimento = dataAsn1(X509_get0_notAfter(c.cert));
    c.arquivo = pemChave.string();
    return c;
}

std::string assinarRsaSha256(EVP_PKEY* pkey, const std::string& dados)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t n = 0;
    std::vector<unsigned char> sig;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
        EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1) {
        sig.resize(n);
        if (EVP_DigestSign(ctx, sig.data(), &n, reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) != 1)
            n = 0;
    }
    EVP_MD_CTX_free(ctx);
    return base64(sig.data(), n);
}

std::string sha256Base64(const std::string& dados)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha256(), nullptr);
    return base64(md, n);
}

// The enveloped signature over infCFe (canonical XML 1.0, RSA-SHA256,
// SHA-256 digest), placed after it. Returns the Signature element.
std::string assinatura(const Chave& k, const std::string& id, const std::string& infCFeCanonico,
                       std::string& digestValue)
{
    digestValue = sha256Base64(infCFeCanonico);
    const std::string ns = "http://www.w3.org/2000/09/xmldsig#";
    const std::string c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
    std::string signedInfoInterno =
        "<CanonicalizationMethod Algorithm=\"" + c14n + "\"></CanonicalizationMethod>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"></SignatureMethod>"
        "<Reference URI=\"#" + id + "\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"></Transform>"
        "<Transform Algorithm=\"" + c14n + "\"></Transform></Transforms>"
        "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></DigestMethod>"
        "<DigestValue>" + digestValue + "</DigestValue></Reference>";
    // canonical SignedInfo carries the namespace it inherits from Signature
    const std::string signedInfoCanonico = "<SignedInfo xmlns=\"" + ns + "\">" + signedInfoInterno + "</SignedInfo>";
    const std::string valor = assinarRsaSha256(k.pkey, signedInfoCanonico);
    return "<Signature xmlns=\"" + ns + "\"><SignedInfo>" + signedInfoInterno + "</SignedInfo><SignatureValue>" +
           valor + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + k.certBase64 +
           "</X509Certificate></X509Data></KeyInfo></Signature>";
}

// ------------------------------------------------------------------ the device

struct Config {
    std::string codigoAtivacao = "12345678";
    std::string cnpjSoftwareHouse = "16716114000172";
    std::string signAC = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
    std::string emitCNPJ = "11111111111111", emitIE = "111111111111", emitIM;
    std::string xNome = "EMITENTE DE TESTE DO SAT", xFant = "EMULADOR SAT";
    std::string xLgr = "RUA DO TESTE", nro = "1", xCpl, xBairro = "CENTRO", xMun = "SAO PAULO", CEP = "01001000";
    int cRegTrib = 3;
    std::string nserieSAT = "900004019";
    int cUF = 35;
    int tpAmb = 2;
    bool ativado = true;
};

Config lerConfig(const fs::path& dir)
{
    const json j = lerJson(dir / "config.json");
    Config c;
    auto s = [&](const char* k, std::string& d) {
        if (j.contains(k) && j[k].is_string()) d = j[k].get<std::string>();
    };
    auto n = [&](const char* k, int& d) {
        if (j.contains(k) && j[k].is_number_integer()) d = j[k].get<int>();
    };
    s("codigoAtivacao", c.codigoAtivacao);
    s("cnpjSoftwareHouse", c.cnpjSoftwareHouse);
    s("signAC", c.signAC);
    s("emitCNPJ", c.emitCNPJ);
    s("emitIE", c.emitIE);
    s("emitIM", c.emitIM);
    s("xNome", c.xNome);
    s("xFant", c.xFant);
    s("xLgr", c.xLgr);
    s("nro", c.nro);
    s("xCpl", c.xCpl);
    s("xBairro", c.xBairro);
    s("xMun", c.xMun);
    s("CEP", c.CEP);
    s("nserieSAT", c.nserieSAT);
    n("cRegTrib", c.cRegTrib);
    n("cUF", c.cUF);
    n("tpAmb", c.tpAmb);
    if (j.contains("ativado") && j["ativado"].is_boolean()) c.ativado = j["ativado"].get<bool>();
    return c;
}

// One call: the folder, its configuration (with what activation and
// association changed since), its state and the test's knobs.
struct Dispositivo {
    fs::path dir;
    Config cfg;
    json estado, controle;
    bool controleMudou = false;
    long long agora = 0;   // seconds since the epoch, with the test's offset

    Dispositivo()
    {
        dir = pasta();
        cfg = lerConfig(dir);
        estado = lerJson(dir / "estado.json");
        controle = lerJson(dir / "controle.json");
        if (estado.contains("ativado")) cfg.ativado = estado["ativado"].get<bool>();
        if (estado.contains("codigoAtivacao")) cfg.codigoAtivacao = estado["codigoAtivacao"].get<std::string>();
        if (estado.contains("cnpjSoftwareHouse")) cfg.cnpjSoftwareHouse = estado["cnpjSoftwareHouse"].get<std::string>();
        if (estado.contains("signAC")) cfg.signAC = estado["signAC"].get<std::string>();
        long long deslocamento = 0;
        if (controle.contains("relogioSegundos") && controle["relogioSegundos"].is_number())
            deslocamento = controle["relogioSegundos"].get<long long>();
        agora = (long long)std::time(nullptr) + deslocamento;
    }
    void salvar()
    {
        gravarJson(dir / "estado.json", estado);
        if (controleMudou) gravarJson(dir / "controle.json", controle);
    }
    bool knob(const char* k) const { return controle.contains(k) && controle[k].is_boolean() && controle[k].get<bool>(); }
    // A knob that lasts a number of calls.
    bool consumir(const char* k)
    {
        if (!controle.contains(k) || !controle[k].is_number_integer() || controle[k].get<int>() <= 0) return false;
        controle[k] = controle[k].get<int>() - 1;
        controleMudou = true;
        return true;
    }
    void registrar(const std::string& funcao, int sessao, const std::string& codigo)
    {
        std::ofstream log(dir / "chamadas.log", std::ios::app);
        log << funcao << " " << zeros(sessao, 6) << " " << codigo << "\n";
    }
    std::string dataHora(const char* formato, long long instante = -1) const
    {
        const std::time_t t = std::time_t(instante < 0 ? agora : instante);
        struct tm tm{};
        localtime_r(&t, &tm);
        char b[32];
        std::strftime(b, sizeof b, formato, &tm);
        return b;
    }
    bool sessaoUsada(int sessao) const
    {
        if (!estado.contains("sessoes")) return false;
        for (const auto& s : estado["sessoes"])
            if (s["n"].get<int>() == sessao) return true;
        return false;
    }
    void guardarSessao(int sessao, const std::string& resposta)
    {
        json& l = estado["sessoes"];
        if (!l.is_array()) l = json::array();
        l.push_back({{"n", sessao}, {"resposta", resposta}});
        while (l.size() > 100) l.erase(l.begin());
    }
    std::string respostaDaSessao(int sessao) const
    {
        if (!estado.contains("sessoes")) return {};
        for (const auto& s : estado["sessoes"])
            if (s["n"].get<int>() == sessao) return s["resposta"].get<std::string>();
        return {};
    }
};

std::string padrao(int sessao, int codigo, const std::string& mensagem)
{
    return zeros(sessao, 6) + "|" + zeros(codigo, 5) + "|" + mensagem + "||";
}

// The common path of every function: the test's knobs, the session number,
// the activation code, then the function's own work; the answer is kept for
// ConsultarNumeroSessao.
const char* executar(const char* funcao, int base, int sessao, const char* codigo, bool exigeCodigo,
                     const std::function<std::string(Dispositivo&)>& trabalho)
{
    std::lock_guard<std::mutex> g(trava);
    try {
        Dispositivo d;
        if (d.knob("lixo")) {
            d.registrar(funcao, sessao, "lixo");
            respostaAtual = "RESPOSTA INVALIDA DO EMULADOR";
            return respostaAtual.c_str();
        }
        if (d.knob("offline")) {
            d.registrar(funcao, sessao, "offline");
            respostaAtual = padrao(sessao, base + 99, "Dispositivo SAT nao responde (desconectado)");
            return respostaAtual.c_str();
        }
        std::string r;
        if (sessao < 0 || sessao > 999999 || d.sessaoUsada(sessao)) {
            r = padrao(sessao, base + 99, "Numero de sessao invalido ou ja utilizado");
        } else if (d.consumir("ocupado")) {
            r = padrao(sessao, base + 98, "SAT em processamento. Tente novamente.");
        } else if (exigeCodigo && !d.cfg.ativado && base != 4000) {
            r = padrao(sessao, base + 2, "SAT ainda nao ativado");
        } else if (exigeCodigo && base != 4000 && (!codigo || d.cfg.codigoAtivacao != codigo)) {
            r = padrao(sessao, base + 1, "Codigo de ativacao invalido");
        } else {
            r = trabalho(d);
        }
        const std::string codigoRetorno = r.size() > 12 ? r.substr(7, 5) : "";
        d.registrar(funcao, sessao, codigoRetorno);
        if (!d.sessaoUsada(sessao) && sessao >= 0) d.guardarSessao(sessao, r);
        // what the device did is kept (and given by ConsultarNumeroSessao)
        // whatever happens to its answer on the way back
        auto usar = [&](const char* k) {
            if (!d.knob(k)) return false;
            d.controle.erase(k);
            d.controleMudou = true;
            return true;
        };
        const bool fiscal = base == 6000 || base == 7000;
        if (fiscal && usar("encerrarAposResponder")) {
            d.salvar();
            std::_Exit(137);
        }
        if ((base == 6000 && usar("perderRespostaVenda")) || (base == 7000 && usar("perderRespostaCancelamento")) ||
            (base == 11000 && d.consumir("perderConsultas"))) {
            d.salvar();
            respostaAtual = "";
            return respostaAtual.c_str();
        }
        if (base == 6000 && codigoRetorno == "06000" && usar("cupomIlegivel")) {
            d.salvar();
            // the coupon field cut short, the rest of the answer as it was
            std::vector<std::string> campos;
            std::string campo;
            for (char ch : r) {
                if (ch == '|') {
                    campos.push_back(campo);
                    campo.clear();
                } else {
                    campo += ch;
                }
            }
            campos.push_back(campo);
            if (campos.size() > 6) campos[6] = campos[6].substr(0, campos[6].size() / 2);
            respostaAtual.clear();
            for (size_t i = 0; i < campos.size(); ++i) respostaAtual += (i ? "|" : "") + campos[i];
            return respostaAtual.c_str();
        }
        d.salvar();
        respostaAtual = r;
    } catch (const std::exception& e) {
        respostaAtual = padrao(sessao, base + 99, std::string("Erro interno do emulador: ") + e.what());
    }
    return respostaAtual.c_str();
}

// ------------------------------------------------------------------ XML input

struct Doc {
    xmlDocPtr doc = nullptr;
    explicit Doc(const char* texto)
    {
        if (texto)
            doc = xmlReadMemory(texto, int(std::strlen(texto)), "dados.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    ~Doc()
    {
        if (doc) xmlFreeDoc(doc);
    }
    xmlNodePtr raiz() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

bool nomeIgual(xmlNodePtr n, const char* nome) { return n && n->type == XML_ELEMENT_NODE && !xmlStrcmp(n->name, BAD_CAST nome); }

xmlNodePtr filho(xmlNodePtr pai, const char* nome)
{
    if (!pai) return nullptr;
    for (xmlNodePtr n = pai->children; n; n = n->next)
        if (nomeIgual(n, nome)) return n;
    return nullptr;
}

std::vector<xmlNodePtr> filhos(xmlNodePtr pai, const char* nome)
{
    std::vector<xmlNodePtr> v;
    if (!pai) return v;
    for (xmlNodePtr n = pai->children; n; n = n->next)
        if (nomeIgual(n, nome)) v.push_back(n);
    return v;
}

xmlNodePtr primeiroElemento(xmlNodePtr pai)
{
    if (!pai) return nullptr;
    for (xmlNodePtr n = pai->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

std::string texto(xmlNodePtr pai, const char* nome)
{
    xmlNodePtr n = filho(pai, nome);
    if (!n) return {};
    xmlChar* t = xmlNodeGetContent(n);
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    // outer blanks are never data
    const auto a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string atributo(xmlNodePtr n, const char* nome)
{
    if (!n) return {};
    xmlChar* v = xmlGetProp(n, BAD_CAST nome);
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
}

// A validation failure: 06010 with the rejection code.
struct Rejeicao {
    std::string codigo, mensagem;
};

// ------------------------------------------------------------------ the sale

struct Emitido {
    std::string chave, xml, dEmi, hEmi, vCFe, documento, assinaturaQRCODE, emitCanonico;
};

std::string documentoDest(xmlNodePtr dest)
{
    std::string d = texto(dest, "CNPJ");
    return d.empty() ? texto(dest, "CPF") : d;
}

// The emitter as the device's parameters have it.
std::string emitCanonico(const Config& c)
{
    Escritor w;
    w.abre("emit");
    w.el("CNPJ", c.emitCNPJ);
    w.el("xNome", c.xNome);
    w.seTiver("xFant", c.xFant);
    w.abre("enderEmit");
    w.el("xLgr", c.xLgr);
    w.el("nro", c.nro);
    w.seTiver("xCpl", c.xCpl);
    w.el("xBairro", c.xBairro);
    w.el("xMun", c.xMun);
    w.el("CEP", c.CEP);
    w.fecha("enderEmit");
    w.el("IE", c.emitIE);
    return w.s;   // open: the caller adds the application's own tags and closes
}

Emitido emitirVenda(Dispositivo& d, const char* dadosVenda, bool teste, int sessao)
{
    const Config& cfg = d.cfg;
    Doc doc(dadosVenda);
    xmlNodePtr raiz = doc.raiz();
    if (!nomeIgual(raiz, "CFe")) throw Rejeicao{"1001", "XML dos dados de venda ilegivel ou sem o grupo CFe"};
    xmlNodePtr inf = filho(raiz, "infCFe");
    if (!inf) throw Rejeicao{"1001", "Grupo infCFe ausente"};
    const std::string versao = atributo(inf, "versaoDadosEnt");
    if (versao != "0.07" && versao != "0.08") throw Rejeicao{"1002", "Versao dos dados de entrada nao suportada: " + versao};
    xmlNodePtr ide = filho(inf, "ide");
    const std::string cnpjSH = texto(ide, "CNPJ"), signAC = texto(ide, "signAC"), caixa = texto(ide, "numeroCaixa");
    if (cnpjSH != cfg.cnpjSoftwareHouse || signAC != cfg.signAC)
        throw Rejeicao{"#6004", "Vinculo do AC nao confere (CNPJ da software house e assinatura)"};
    if (!soDigitos(caixa, 3, 3)) throw Rejeicao{"1010", "Numero do caixa invalido: " + caixa};
    xmlNodePtr emit = filho(inf, "emit");
    if (texto(emit, "CNPJ") != cfg.emitCNPJ) throw Rejeicao{"1220", "CNPJ do emitente difere do parametrizado no SAT"};
    if (texto(emit, "IE") != cfg.emitIE) throw Rejeicao{"1221", "IE do emitente difere da parametrizada no SAT"};
    const std::string indRat = texto(emit, "indRatISSQN");
    if (indRat != "S" && indRat != "N") throw Rejeicao{"1222", "indRatISSQN invalido"};
    xmlNodePtr dest = filho(inf, "dest");
    if (!dest) throw Rejeicao{"1230", "Grupo dest ausente"};
    const std::string destCNPJ = texto(dest, "CNPJ"), destCPF = texto(dest, "CPF");
    if (!destCNPJ.empty() && !cnpjValido(destCNPJ)) throw Rejeicao{"1231", "CNPJ do destinatario invalido"};
    if (!destCPF.empty() && !cpfValido(destCPF)) throw Rejeicao{"1232", "CPF do destinatario invalido"};
    const auto dets = filhos(inf, "det");
    if (dets.empty() || dets.size() > 500) throw Rejeicao{"1400", "Quantidade de itens invalida"};

    Escritor w;   // det groups, with the device's values
    int64_t totProd = 0, totDesc = 0, totOutro = 0, totICMS = 0, totPIS = 0, totCOFINS = 0, somaItens = 0;
    int esperado = 1;
    for (xmlNodePtr det : dets) {
        const std::string n = atributo(det, "nItem");
        if (n != std::to_string(esperado++)) throw Rejeicao{"1401", "Numero do item fora de sequencia: " + n};
        xmlNodePtr prod = filho(det, "prod");
        const std::string cProd = texto(prod, "cProd"), xProd = texto(prod, "xProd"), cfop = texto(prod, "CFOP"),
                          uCom = texto(prod, "uCom"), ncm = texto(prod, "NCM"), cEAN = texto(prod, "cEAN");
        std::string indRegra = texto(prod, "indRegra");
        int64_t qCom = 0, vUn = 0, vDesc = 0, vOutro = 0;
        if (cProd.empty() || xProd.empty()) throw Rejeicao{"1402", "Item " + n + ": codigo ou descricao ausente"};
        if (!soDigitos(cfop, 4, 4)) throw Rejeicao{"1403", "Item " + n + ": CFOP invalido"};
        if (!ncm.empty() && !soDigitos(ncm, 2, 8)) throw Rejeicao{"1404", "Item " + n + ": NCM invalido"};
        if (uCom.empty()) throw Rejeicao{"1405", "Item " + n + ": unidade ausente"};
        if (!lerDecimal(texto(prod, "qCom"), qCom) || qCom <= 0) throw Rejeicao{"1406", "Item " + n + ": quantidade invalida"};
        if (!lerDecimal(texto(prod, "vUnCom"), vUn) || vUn < 0) throw Rejeicao{"1407", "Item " + n + ": valor unitario invalido"};
        if (filho(prod, "vDesc") && (!lerDecimal(texto(prod, "vDesc"), vDesc) || vDesc < 0))
            throw Rejeicao{"1408", "Item " + n + ": desconto invalido"};
        if (filho(prod, "vOutro") && (!lerDecimal(texto(prod, "vOutro"), vOutro) || vOutro < 0))
            throw Rejeicao{"1409", "Item " + n + ": outras despesas invalidas"};
        if (indRegra.empty()) indRegra = "A";
        if (indRegra != "A" && indRegra != "T") throw Rejeicao{"1410", "Item " + n + ": indRegra invalido"};
        const int64_t vProd = dividir(__int128(qCom) * vUn, 1000000, indRegra == "T");   // to cents
        const int64_t vDescC = vDesc / 100, vOutroC = vOutro / 100;
        const int64_t vItem = vProd - vDescC + vOutroC;
        if (vItem < 0) throw Rejeicao{"1411", "Item " + n + ": desconto maior que o valor do item"};

        xmlNodePtr imposto = filho(det, "imposto");
        int64_t v12741 = 0;
        lerDecimal(texto(imposto, "vItem12741"), v12741);
        xmlNodePtr icms = primeiroElemento(filho(imposto, "ICMS"));
        if (!icms) throw Rejeicao{"1420", "Item " + n + ": grupo ICMS ausente"};
        const std::string grupo = reinterpret_cast<const char*>(icms->name);
        const std::string orig = texto(icms, "Orig"), cst = texto(icms, "CST"), csosn = texto(icms, "CSOSN");
        if (!soDigitos(orig, 1, 1) || orig[0] > '8') throw Rejeicao{"1421", "Item " + n + ": origem invalida"};
        auto em = [](const std::string& v, std::initializer_list<const char*> l) {
            for (const char* x : l)
                if (v == x) return true;
            return false;
        };
        bool ok = false;
        if (grupo == "ICMS00") ok = em(cst, {"00", "20", "90"});
        else if (grupo == "ICMS40") ok = em(cst, {"40", "41", "50", "60"});
        else if (grupo == "ICMSSN102") ok = em(csosn, {"102", "300", "400", "500"});
        else if (grupo == "ICMSSN900") ok = csosn == "900";
        if (!ok) throw Rejeicao{"1422", "Item " + n + ": grupo " + grupo + " nao aceita a situacao " + cst + csosn};
        const bool sn = grupo.rfind("ICMSSN", 0) == 0;
        if (sn != (cfg.cRegTrib == 1)) throw Rejeicao{"1423", "Item " + n + ": grupo de ICMS nao corresponde ao regime do emitente"};
        int64_t pICMS = 0, vICMS = 0;
        if (grupo == "ICMS00" || grupo == "ICMSSN900") {
            if (!lerDecimal(texto(icms, "pICMS"), pICMS) || pICMS < 0) throw Rejeicao{"1424", "Item " + n + ": aliquota de ICMS invalida"};
            vICMS = dividir(__int128(vItem) * pICMS, 1000000, false);
        }

        struct Contrib {
            std::string grupo, cst;
            int64_t vBC = 0, p = 0, v = 0;
            std::string qBCProd, vAliqProd;
        };
        auto contribuicao = [&](const char* nome, const char* aliq) {
            xmlNodePtr g = primeiroElemento(filho(imposto, nome));
            if (!g) throw Rejeicao{"1430", "Item " + n + ": grupo " + nome + " ausente"};
            Contrib c;
            c.grupo = reinterpret_cast<const char*>(g->name);
            c.cst = texto(g, "CST");
            const std::string pre = nome;
            if (c.grupo == pre + "Aliq" || c.grupo == pre + "Outr") {
                if (!lerDecimal(texto(g, "vBC"), c.vBC) || !lerDecimal(texto(g, aliq), c.p) || c.p < 0 || c.p > 10000)
                    throw Rejeicao{"1431", "Item " + n + ": base ou aliquota de " + nome + " invalida"};
                c.v = dividir(__int128(c.vBC / 100) * c.p, 10000, false);
            } else if (c.grupo == pre + "Qtde") {
                c.qBCProd = texto(g, "qBCProd");
                c.vAliqProd = texto(g, "vAliqProd");
            } else if (c.grupo != pre + "NT" && c.grupo != pre + "SN") {
                throw Rejeicao{"1432", "Item " + n + ": grupo " + c.grupo + " desconhecido"};
            }
            if (!soDigitos(c.cst, 2, 2)) throw Rejeicao{"1433", "Item " + n + ": CST de " + nome + " invalido"};
            return c;
        };
        const Contrib pis = contribuicao("PIS", "pPIS"), cofins = contribuicao("COFINS", "pCOFINS");

        w.abre("det", {{"nItem", n}});
        w.abre("prod");
        w.el("cProd", cProd);
        w.seTiver("cEAN", cEAN);
        w.el("xProd", xProd);
        w.seTiver("NCM", ncm);
        w.el("CFOP", cfop);
        w.el("uCom", uCom);
        w.el("qCom", quatro(qCom));
        w.el("vUnCom", vUn % 100 == 0 ? duas4(vUn) : tres4(vUn));
        w.el("vProd", centavos(vProd));
        w.el("indRegra", indRegra);
        if (filho(prod, "vDesc")) w.el("vDesc", centavos(vDescC));
        if (filho(prod, "vOutro")) w.el("vOutro", centavos(vOutroC));
        w.el("vItem", centavos(vItem));
        w.fecha("prod");
        w.abre("imposto");
        w.el("vItem12741", centavos(v12741 / 100));
        w.abre("ICMS");
        w.abre(grupo);
        w.el("Orig", orig);
        if (sn) w.el("CSOSN", csosn);
        else w.el("CST", cst);
        if (grupo == "ICMS00" || grupo == "ICMSSN900") {
            w.el("pICMS", duas4(pICMS));
            w.el("vICMS", centavos(vICMS));
        }
        w.fecha(grupo);
        w.fecha("ICMS");
        for (const auto* c : {&pis, &cofins}) {
            const std::string nome = c == &pis ? "PIS" : "COFINS";
            w.abre(nome);
            w.abre(c->grupo);
            w.el("CST", c->cst);
            if (c->grupo == nome + "Aliq" || c->grupo == nome + "Outr") {
                w.el("vBC", centavos(c->vBC / 100));
                w.el(c == &pis ? "pPIS" : "pCOFINS", quatro(c->p));
                w.el(c == &pis ? "vPIS" : "vCOFINS", centavos(c->v));
            } else if (c->grupo == nome + "Qtde") {
                w.el("qBCProd", c->qBCProd);
                w.el("vAliqProd", c->vAliqProd);
                w.el(c == &pis ? "vPIS" : "vCOFINS", "0.00");
            }
            w.fecha(c->grupo);
            w.fecha(nome);
        }
        w.fecha("imposto");
        w.fecha("det");

        totProd += vProd;
        totDesc += vDescC;
        totOutro += vOutroC;
        totICMS += vICMS;
        totPIS += pis.v;
        totCOFINS += cofins.v;
        somaItens += vItem;
    }

    xmlNodePtr total = filho(inf, "total");
    if (!total) throw Rejeicao{"1450", "Grupo total ausente"};
    int64_t descSub = 0, acresSub = 0, lei12741 = 0;
    xmlNodePtr descAcr = filho(total, "DescAcrEntr");
    if (descAcr) {
        lerDecimal(texto(descAcr, "vDescSubtot"), descSub);
        lerDecimal(texto(descAcr, "vAcresSubtot"), acresSub);
    }
    lerDecimal(texto(total, "vCFeLei12741"), lei12741);
    const int64_t vCFe = somaItens - descSub / 100 + acresSub / 100;
    if (vCFe < 0) throw Rejeicao{"1451", "Desconto sobre o subtotal maior que o total"};

    xmlNodePtr pgto = filho(inf, "pgto");
    const auto mps = filhos(pgto, "MP");
    if (mps.empty()) throw Rejeicao{"1500", "Nenhum meio de pagamento"};
    static const std::vector<std::string> meios{"01", "02", "03", "04", "05", "10", "11", "12", "13",
                                                "15", "16", "17", "18", "19", "90", "99"};
    int64_t pago = 0;
    Escritor wp;
    wp.abre("pgto");
    for (xmlNodePtr mp : mps) {
        const std::string cMP = texto(mp, "cMP");
        int64_t vMP = 0;
        if (std::find(meios.begin(), meios.end(), cMP) == meios.end())
            throw Rejeicao{"1501", "Codigo do meio de pagamento invalido: " + cMP};
        if (!lerDecimal(texto(mp, "vMP"), vMP) || vMP < 0) throw Rejeicao{"1502", "Valor do meio de pagamento invalido"};
        pago += vMP / 100;
        wp.abre("MP");
        wp.el("cMP", cMP);
        wp.el("vMP", centavos(vMP / 100));
        wp.seTiver("cAdmC", texto(mp, "cAdmC"));
        wp.fecha("MP");
    }
    if (pago < vCFe) throw Rejeicao{"1503", "Total pago menor que o valor do CF-e"};
    wp.el("vTroco", centavos(pago - vCFe));
    wp.fecha("pgto");

    // identification and key
    json& e = d.estado;
    const int nCFe = teste ? 0 : (e.value("nCFe", 0) % 999999) + 1;
    int cNF = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&cNF), sizeof cNF);
    cNF = (cNF & 0x7fffffff) % 1000000;
    const std::string aamm = d.dataHora("%y%m");
    const std::string chave43 = zeros(cfg.cUF, 2) + aamm + cfg.emitCNPJ + "59" + zeros(std::atoll(cfg.nserieSAT.c_str()), 9) +
                                zeros(nCFe, 6) + zeros(cNF, 6);
    const int dv = digitoChave(chave43);
    const std::string chave = chave43 + std::to_string(dv);
    const std::string dEmi = d.dataHora("%Y%m%d"), hEmi = d.dataHora("%H%M%S");
    const std::string documento = documentoDest(dest);
    Chave& k = chaveDoDispositivo(d.dir, cfg.nserieSAT);
    const std::string qr = assinarRsaSha256(k.pkey, chave + dEmi + hEmi + centavos(vCFe) + documento);

    Escritor inf2;
    const std::string id = "CFe" + chave;
    inf2.abre("infCFe", {{"Id", id}, {"versao", "0.07"}, {"versaoDadosEnt", versao}, {"versaoSB", "010000"}});
    inf2.abre("ide");
    inf2.el("cUF", zeros(cfg.cUF, 2));
    inf2.el("cNF", zeros(cNF, 6));
    inf2.el("mod", "59");
    inf2.el("nserieSAT", zeros(std::atoll(cfg.nserieSAT.c_str()), 9));
    inf2.el("nCFe", zeros(nCFe, 6));
    inf2.el("dEmi", dEmi);
    inf2.el("hEmi", hEmi);
    inf2.el("cDV", std::to_string(dv));
    inf2.el("tpAmb", std::to_string(cfg.tpAmb));
    inf2.el("CNPJ", cnpjSH);
    inf2.el("signAC", signAC);
    inf2.el("assinaturaQRCODE", qr);
    inf2.el("numeroCaixa", caixa);
    inf2.fecha("ide");
    const std::string emitAberto = emitCanonico(cfg);
    inf2.s += emitAberto;
    inf2.seTiver("IM", texto(emit, "IM"));
    inf2.el("cRegTrib", std::to_string(cfg.cRegTrib));
    inf2.seTiver("cRegTribISSQN", texto(emit, "cRegTribISSQN"));
    inf2.el("indRatISSQN", indRat);
    inf2.fecha("emit");
    inf2.abre("dest");
    if (!destCNPJ.empty()) inf2.el("CNPJ", destCNPJ);
    else if (!destCPF.empty()) inf2.el("CPF", destCPF);
    inf2.seTiver("xNome", texto(dest, "xNome"));
    inf2.fecha("dest");
    if (xmlNodePtr ent = filho(inf, "entrega")) {
        inf2.abre("entrega");
        for (const char* c : {"xLgr", "nro", "xCpl", "xBairro", "xMun", "UF"}) inf2.seTiver(c, texto(ent, c));
        inf2.fecha("entrega");
    }
    inf2.s += w.s;
    inf2.abre("total");
    inf2.abre("ICMSTot");
    inf2.el("vICMS", centavos(totICMS));
    inf2.el("vProd", centavos(totProd));
    inf2.el("vDesc", centavos(totDesc));
    inf2.el("vPIS", centavos(totPIS));
    inf2.el("vCOFINS", centavos(totCOFINS));
    inf2.el("vPISST", "0.00");
    inf2.el("vCOFINSST", "0.00");
    inf2.el("vOutro", centavos(totOutro));
    inf2.fecha("ICMSTot");
    inf2.el("vCFe", centavos(vCFe));
    if (descAcr) {
        inf2.abre("DescAcrEntr");
        if (descSub > 0) inf2.el("vDescSubtot", centavos(descSub / 100));
        else inf2.el("vAcresSubtot", centavos(acresSub / 100));
        inf2.fecha("DescAcrEntr");
    }
    inf2.el("vCFeLei12741", centavos(lei12741 / 100));
    inf2.fecha("total");
    inf2.s += wp.s;
    if (xmlNodePtr adic = filho(inf, "infAdic")) {
        inf2.abre("infAdic");
        inf2.seTiver("infCpl", texto(adic, "infCpl"));
        inf2.fecha("infAdic");
    }
    inf2.fecha("infCFe");

    std::string digest;
    const std::string sig = assinatura(k, id, inf2.s, digest);
    Emitido r;
    r.chave = chave;
    r.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>" + inf2.s + sig + "</CFe>";
    r.dEmi = dEmi;
    r.hEmi = hEmi;
    r.vCFe = centavos(vCFe);
    r.documento = documento;
    r.assinaturaQRCODE = qr;
    r.emitCanonico = emitAberto + "</emit>";
    if (!teste) {
        e["nCFe"] = nCFe;
        e["ultima"] = {{"chave", chave},   {"instante", d.agora},     {"cancelada", false},
                       {"dEmi", dEmi},     {"hEmi", hEmi},            {"vCFe", r.vCFe},
                       {"documento", documento}, {"destCNPJ", destCNPJ}, {"destCPF", destCPF},
                       {"sessao", sessao}};
        e["ultimoCFe"] = chave;
        e["dhCFe"] = dEmi + hEmi;
        if (!e.contains("listaInicial")) e["listaInicial"] = chave;
    }
    return r;
}

std::string respostaEmitido(int sessao, int codigo, const std::string& mensagem, const Dispositivo& d,
                            const Emitido& r)
{
    return zeros(sessao, 6) + "|" + zeros(codigo, 5) + "|0000|" + mensagem + "|||" + base64(r.xml) + "|" +
           d.dataHora("%Y%m%d%H%M%S") + "|CFe" + r.chave + "|" + r.vCFe + "|" + r.documento + "|" +
           r.assinaturaQRCODE;
}

std::string venda(Dispositivo& d, int sessao, const char* dadosVenda)
{
    if (d.knob("bloqueado")) return zeros(sessao, 6) + "|06008|0000|SAT bloqueado por falta de comunicacao|||";
    if (d.controle.contains("rejeitarProxima") && d.controle["rejeitarProxima"].is_object()) {
        const json rj = d.controle["rejeitarProxima"];
        d.controle.erase("rejeitarProxima");
        d.controleMudou = true;
        return zeros(sessao, 6) + "|06010|" + rj.value("codigo", std::string("1999")) + "|" +
               rj.value("mensagem", std::string("Rejeicao de teste do emulador")) + "|||";
    }
    try {
        const Emitido r = emitirVenda(d, dadosVenda, false, sessao);
        return respostaEmitido(sessao, 6000, "Emitido com sucesso + conteudo notas.", d, r);
    } catch (const Rejeicao& rj) {
        if (rj.codigo == "#6004") return zeros(sessao, 6) + "|06004|0000|" + rj.mensagem + "|||";
        return zeros(sessao, 6) + "|06010|" + rj.codigo + "|Erro de validacao do conteudo: " + rj.mensagem + "|||";
    }
}

std::string cancelamento(Dispositivo& d, int sessao, const char* chave, const char* dados)
{
    auto falha = [&](int codigo, const std::string& cccc, const std::string& m) {
        return zeros(sessao, 6) + "|" + zeros(codigo, 5) + "|" + cccc + "|" + m + "|||";
    };
    json& e = d.estado;
    const std::string pedida = chave ? chave : "";
    if (!e.contains("ultima") || e["ultima"].value("cancelada", false) ||
        "CFe" + e["ultima"].value("chave", std::string()) != pedida)
        return falha(7002, "0000", "Cupom invalido: so o ultimo CF-e emitido pode ser cancelado");
    json& u = e["ultima"];
    if (d.agora - u["instante"].get<long long>() > 30 * 60)
        return falha(7007, "1412", "Prazo de 30 minutos para o cancelamento excedido");
    Doc doc(dados);
    xmlNodePtr raiz = doc.raiz();
    xmlNodePtr inf = filho(raiz, "infCFe");
    if (!nomeIgual(raiz, "CFeCanc") || !inf) return falha(7007, "1001", "XML do cancelamento ilegivel");
    if (atributo(inf, "chCanc") != pedida) return falha(7007, "1413", "chCanc difere da chave informada");
    xmlNodePtr ide = filho(inf, "ide");
    if (texto(ide, "CNPJ") != d.cfg.cnpjSoftwareHouse || texto(ide, "signAC") != d.cfg.signAC)
        return falha(7007, "1414", "Vinculo do AC nao confere (CNPJ da software house e assinatura)");
    const std::string caixa = texto(ide, "numeroCaixa");
    if (!soDigitos(caixa, 3, 3)) return falha(7007, "1010", "Numero do caixa invalido");

    const Config& cfg = d.cfg;
    const int nCFe = (e.value("nCFe", 0) % 999999) + 1;
    int cNF = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&cNF), sizeof cNF);
    cNF = (cNF & 0x7fffffff) % 1000000;
    const std::string chave43 = zeros(cfg.cUF, 2) + d.dataHora("%y%m") + cfg.emitCNPJ + "59" +
                                zeros(std::atoll(cfg.nserieSAT.c_str()), 9) + zeros(nCFe, 6) + zeros(cNF, 6);
    const int dv = digitoChave(chave43);
    const std::string nova = chave43 + std::to_string(dv);
    const std::string dEmi = d.dataHora("%Y%m%d"), hEmi = d.dataHora("%H%M%S");
    const std::string documento = u.value("documento", std::string());
    Chave& k = chaveDoDispositivo(d.dir, cfg.nserieSAT);
    const std::string vCFe = u.value("vCFe", std::string("0.00"));
    const std::string qr = assinarRsaSha256(k.pkey, nova + dEmi + hEmi + vCFe + documento);

    Escritor w;
    const std::string id = "CFe" + nova;
    w.abre("infCFe", {{"Id", id}, {"chCanc", pedida}, {"versao", "0.07"}});
    // the cancellation's own emission, then the identification with the sale's
    w.el("dEmi", dEmi);
    w.el("hEmi", hEmi);
    w.abre("ide");
    w.el("cUF", zeros(cfg.cUF, 2));
    w.el("cNF", zeros(cNF, 6));
    w.el("mod", "59");
    w.el("nserieSAT", zeros(std::atoll(cfg.nserieSAT.c_str()), 9));
    w.el("nCFe", zeros(nCFe, 6));
    w.el("dEmi", u.value("dEmi", std::string()));
    w.el("hEmi", u.value("hEmi", std::string()));
    w.el("cDV", std::to_string(dv));
    w.el("tpAmb", std::to_string(cfg.tpAmb));
    w.el("CNPJ", cfg.cnpjSoftwareHouse);
    w.el("signAC", cfg.signAC);
    w.el("assinaturaQRCODE", qr);
    w.el("numeroCaixa", caixa);
    w.fecha("ide");
    w.s += emitCanonico(cfg);
    w.el("cRegTrib", std::to_string(cfg.cRegTrib));
    w.fecha("emit");
    w.abre("dest");
    const std::string destCNPJ = u.value("destCNPJ", std::string()), destCPF = u.value("destCPF", std::string());
    if (!destCNPJ.empty()) w.el("CNPJ", destCNPJ);
    else if (!destCPF.empty()) w.el("CPF", destCPF);
    w.fecha("dest");
    w.abre("total");
    w.el("vCFe", vCFe);
    w.fecha("total");
    w.fecha("infCFe");
    std::string digest;
    const std::string sig = assinatura(k, id, w.s, digest);

    Emitido r;
    r.chave = nova;
    r.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc>" + w.s + sig + "</CFeCanc>";
    r.vCFe = vCFe;
    r.documento = documento;
    r.assinaturaQRCODE = qr;
    e["nCFe"] = nCFe;
    u["cancelada"] = true;
    e["ultimoCFe"] = nova;
    e["dhCFe"] = dEmi + hEmi;
    return respostaEmitido(sessao, 7000, "Cupom cancelado com sucesso + conteudo CF-e-SAT cancelado.", d, r);
}

std::string status(Dispositivo& d, int sessao)
{
    const json& e = d.estado;
    Chave& k = chaveDoDispositivo(d.dir, d.cfg.nserieSAT);
    const std::string zero44(44, '0');
    const std::string ultimo = e.value("ultimoCFe", zero44);
    std::vector<std::string> c{zeros(sessao, 6),
                               "10000",
                               "Resposta com Sucesso.",
                               "",
                               "",
                               zeros(std::atoll(d.cfg.nserieSAT.c_str()), 9),
                               "DHCP",
                               "192.168.000.010",
                               "30:40:03:19:19:40",
                               "255.255.255.000",
                               "192.168.000.001",
                               "192.168.000.001",
                               "008.008.008.008",
                               "CONECTADO",
                               "ALTO",
                               "4 GB",
                               "12 MB",
                               d.dataHora("%Y%m%d%H%M%S"),
                               "01.00.00",
                               "00.07",
                               ultimo,
                               e.value("listaInicial", zero44),
                               ultimo,
                               e.value("dhCFe", std::string()),
                               d.dataHora("%Y%m%d%H%M%S"),
                               k.emissao,
                               k.vencimento,
                               d.knob("bloqueado") ? "3" : "0"};
    std::string r;
    for (size_t i = 0; i < c.size(); ++i) r += (i ? "|" : "") + c[i];
    return r;
}

}  // namespace

// ------------------------------------------------------------------ the C functions

SAT_EXPORT const char* AtivarSAT(int numeroSessao, int subComando, const char* codigoDeAtivacao, const char* CNPJ,
                                 int cUF)
{
    return executar("AtivarSAT", 4000, numeroSessao, codigoDeAtivacao, true, [&](Dispositivo& d) {
        if (d.cfg.ativado) return padrao(numeroSessao, 4003, "SAT ja ativado");
        const std::string cod = codigoDeAtivacao ? codigoDeAtivacao : "";
        if (cod.size() < 8 || cod.size() > 32 || subComando < 1 || subComando > 3)
            return padrao(numeroSessao, 4001, "Erro na criacao do certificado (codigo ou subcomando invalido)");
        if (!CNPJ || d.cfg.emitCNPJ != CNPJ || cUF != d.cfg.cUF) return padrao(numeroSessao, 4002, "CNPJ nao reconhecido");
        d.estado["ativado"] = true;
        d.estado["codigoAtivacao"] = cod;
        return padrao(numeroSessao, 4000, "Ativado corretamente");
    });
}

SAT_EXPORT const char* ComunicarCertificadoICPBRASIL(int numeroSessao, const char* codigoDeAtivacao, const char*)
{
    return executar("ComunicarCertificadoICPBRASIL", 5000, numeroSessao, codigoDeAtivacao, true,
                    [&](Dispositivo&) { return padrao(numeroSessao, 5000, "Certificado transmitido com sucesso"); });
}

SAT_EXPORT const char* EnviarDadosVenda(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda)
{
    return executar("EnviarDadosVenda", 6000, numeroSessao, codigoDeAtivacao, true,
                    [&](Dispositivo& d) { return venda(d, numeroSessao, dadosVenda); });
}

SAT_EXPORT const char* CancelarUltimaVenda(int numeroSessao, const char* codigoDeAtivacao, const char* chave,
                                           const char* dadosCancelamento)
{
    return executar("CancelarUltimaVenda", 7000, numeroSessao, codigoDeAtivacao, true,
                    [&](Dispositivo& d) { return cancelamento(d, numeroSessao, chave, dadosCancelamento); });
}

SAT_EXPORT const char* ConsultarSAT(int numeroSessao)
{
    return executar("ConsultarSAT", 8000, numeroSessao, nullptr, false,
                    [&](Dispositivo&) { return padrao(numeroSessao, 8000, "SAT em operacao"); });
}

SAT_EXPORT const char* TesteFimAFim(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda)
{
    return executar("TesteFimAFim", 9000, numeroSessao, codigoDeAtivacao, true, [&](Dispositivo& d) {
        try {
            const Emitido r = emitirVenda(d, dadosVenda, true, numeroSessao);
            return zeros(numeroSessao, 6) + "|09000|Emitido com sucesso||" + base64(r.xml) + "|" +
                   d.dataHora("%Y%m%d%H%M%S") + "|000000|CFe" + r.chave;
        } catch (const Rejeicao& rj) {
            return padrao(numeroSessao, 9099, rj.codigo + " " + rj.mensagem);
        }
    });
}

SAT_EXPORT const char* ConsultarStatusOperacional(int numeroSessao, const char* codigoDeAtivacao)
{
    return executar("ConsultarStatusOperacional", 10000, numeroSessao, codigoDeAtivacao, true,
                    [&](Dispositivo& d) { return status(d, numeroSessao); });
}

SAT_EXPORT const char* ConsultarNumeroSessao(int numeroSessao, const char* codigoDeAtivacao, int cNumeroDeSessao)
{
    return executar("ConsultarNumeroSessao", 11000, numeroSessao, codigoDeAtivacao, true, [&](Dispositivo& d) {
        const std::string r = d.respostaDaSessao(cNumeroDeSessao);
        return r.empty() ? padrao(numeroSessao, 11003, "Sessao nao existe") : r;
    });
}

SAT_EXPORT const char* ConfigurarInterfaceDeRede(int numeroSessao, const char* codigoDeAtivacao, const char*)
{
    return executar("ConfigurarInterfaceDeRede", 12000, numeroSessao, codigoDeAtivacao, true,
                    [&](Dispositivo&) { return padrao(numeroSessao, 12000, "Rede configurada com sucesso"); });
}

SAT_EXPORT const char* AssociarAssinatura(int numeroSessao, const char* codigoDeAtivacao, const char* CNPJvalue,
                                          const char* assinaturaCNPJs)
{
    return executar("AssociarAssinatura", 13000, numeroSessao, codigoDeAtivacao, true, [&](Dispositivo& d) {
        const std::string v = CNPJvalue ? CNPJvalue : "";
        const std::string a = assinaturaCNPJs ? assinaturaCNPJs : "";
        if (!soDigitos(v, 28, 28)) return padrao(numeroSessao, 13001, "CNPJs invalidos");
        if (v.substr(14) != d.cfg.emitCNPJ) return padrao(numeroSessao, 13007, "CNPJ do contribuinte difere do parametrizado");
        if (a.empty()) return padrao(numeroSessao, 13002, "Assinatura invalida");
        d.estado["cnpjSoftwareHouse"] = v.substr(0, 14);
        d.estado["signAC"] = a;
        return padrao(numeroSessao, 13000, "Assinatura do AC registrada");
    });
}

SAT_EXPORT const char* AtualizarSoftwareSAT(int numeroSessao, const char* codigoDeAtivacao)
{
    return executar("AtualizarSoftwareSAT", 14000, numeroSessao, codigoDeAtivacao, true,
                    [&](Dispositivo&) { return padrao(numeroSessao, 14000, "Software atualizado com sucesso"); });
}

SAT_EXPORT const char* ExtrairLogs(int numeroSessao, const char* codigoDeAtivacao)
{
    return executar("ExtrairLogs", 15000, numeroSessao, codigoDeAtivacao, true, [&](Dispositivo& d) {
        return padrao(numeroSessao, 15000, "Transferencia completa") + "|" + base64(lerArquivo(d.dir / "chamadas.log"));
    });
}

SAT_EXPORT const char* BloquearSAT(int numeroSessao, const char* codigoDeAtivacao)
{
    return executar("BloquearSAT", 16000, numeroSessao, codigoDeAtivacao, true, [&](Dispositivo& d) {
        d.controle["bloqueado"] = true;
        d.controleMudou = true;
        return padrao(numeroSessao, 16000, "Equipamento SAT bloqueado com sucesso");
    });
}

SAT_EXPORT const char* DesbloquearSAT(int numeroSessao, const char* codigoDeAtivacao)
{
    return executar("DesbloquearSAT", 17000, numeroSessao, codigoDeAtivacao, true, [&](Dispositivo& d) {
        d.controle["bloqueado"] = false;
        d.controleMudou = true;
        return padrao(numeroSessao, 17000, "Equipamento SAT desbloqueado com sucesso");
    });
}

SAT_EXPORT const char* TrocarCodigoDeAtivacao(int numeroSessao, const char* codigoDeAtivacao, int opcao,
                                              const char* novoCodigo, const char* confNovoCodigo)
{
    return executar("TrocarCodigoDeAtivacao", 18000, numeroSessao, codigoDeAtivacao, true, [&](Dispositivo& d) {
        const std::string n = novoCodigo ? novoCodigo : "", c = confNovoCodigo ? confNovoCodigo : "";
        if (opcao != 1 || n != c || n.size() < 8 || n.size() > 32)
            return padrao(numeroSessao, 18002, "Codigo de ativacao novo invalido");
        d.estado["codigoAtivacao"] = n;
        return padrao(numeroSessao, 18000, "Codigo de ativacao alterado com sucesso");
    });
}

SAT_EXPORT const char* ConsultarUltimaSessaoFiscal(int numeroSessao, const char* codigoDeAtivacao)
{
    return executar("ConsultarUltimaSessaoFiscal", 19000, numeroSessao, codigoDeAtivacao, true, [&](Dispositivo& d) {
        const int s = d.estado.contains("ultima") ? d.estado["ultima"].value("sessao", -1) : -1;
        const std::string r = s >= 0 ? d.respostaDaSessao(s) : std::string();
        return r.empty() ? padrao(numeroSessao, 19003, "Nenhuma sessao fiscal") : r;
    });
}
