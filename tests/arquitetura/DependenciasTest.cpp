// The layering of src/ as docs/camadas.md states it: every quoted include
// must point to the file's own folder or to one its row allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The root of the source tree, so docs/ and src/ are found wherever the test runs.
const fs::path kRaiz = VELMORA_SOURCE_DIR;

// Reads a whole file as bytes; a missing file gives an empty string.
std::string ler(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The "regras" block of the document: folder -> allowed folders.
std::map<std::string, std::set<std::string>> lerRegras(const std::string& doc)
{
    // Takes the text between the ```regras fence and the next fence; 9 is the fence's length. Each
    // line with an arrow gives one row: "core -> db util" maps core to {db, util}, and "util ->"
    // gives util an empty set. Lines without an arrow are ignored, and no fence gives an empty
    // map.
    std::map<std::string, std::set<std::string>> regras;
    const auto ini = doc.find("```regras");
    if (ini == std::string::npos) return regras;
    const auto fim = doc.find("```", ini + 9);
    std::istringstream linhas(doc.substr(ini + 9, fim - ini - 9));
    std::string linha;
    while (std::getline(linhas, linha)) {
        const auto seta = linha.find("->");
        if (seta == std::string::npos) continue;
        std::istringstream esq(linha.substr(0, seta)), dir(linha.substr(seta + 2));
        std::string pasta, alvo;
        // Only the first word before the arrow names the folder; repeated rows for a folder merge
        // their targets.
        esq >> pasta;
        auto& permitidas = regras[pasta];
        while (dir >> alvo) permitidas.insert(alvo);
    }
    return regras;
}

struct Inclusao {
    std::string arquivo;   // relative to src/
    int linha = 0;
    std::string alvo;      // as written, <...> or "..."
    bool sistema = false;
};

std::vector<Inclusao> inclusoes(const fs::path& src)
{
    // Group 1 is the opening bracket or quote, group 2 the path; lines with leading spaces or a
    // space after # still match.
    static const std::regex re(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
    std::vector<Inclusao> todas;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const auto ext = e.path().extension();
        // Only headers and sources are read.
        if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::istringstream in(ler(e.path()));
        std::string linha;
        int n = 0;
        std::smatch m;
        while (std::getline(in, linha)) {
            ++n;
            if (std::regex_search(linha, m, re))
                todas.push_back({fs::relative(e.path(), src).generic_string(), n, m[2], m[1] == "<"});
        }
    }
    return todas;
}

// The folder of a path relative to src/: the longest prefix the rules know,
// with "/ui" kept when the file sits in a view folder.
std::string pastaDe(const std::string& caminho, const std::map<std::string, std::set<std::string>>& regras)
{
    // With rows fiscal and fiscal/nfce, "fiscal/nfce/Xml.cpp" gives fiscal/nfce;
    // "sale/ui/Tela.cpp" with a sale row gives sale/ui. A path that no row covers gives an empty
    // folder.
    std::string melhor;
    for (const auto& [pasta, _] : regras)
        if (caminho.rfind(pasta + "/", 0) == 0 && pasta.size() > melhor.size()) melhor = pasta;
    if (melhor.empty()) return {};
    if (caminho.rfind(melhor + "/ui/", 0) == 0) return melhor + "/ui";
    return melhor;
}

// The length test keeps "/ui" on its own from counting as a view folder.
bool ehUi(const std::string& pasta) { return pasta.size() > 3 && pasta.compare(pasta.size() - 3, 3, "/ui") == 0; }
std::string semUi(const std::string& pasta) { return ehUi(pasta) ? pasta.substr(0, pasta.size() - 3) : pasta; }

// Why `de` may not include `para`; empty when it may.
std::string cruzamento(const std::string& de, const std::string& para,
                       const std::map<std::string, std::set<std::string>>& regras)
{
    // Views may be reached only by app, or util/ui by any view folder. Otherwise a view folder
    // obeys its parent's row: "sale/ui" to "payment" checks the sale row, which lists payment, and
    // a view folder may always include its parent.
    if (de == para) return {};
    if (ehUi(para)) {
        if (para == "util/ui" && (ehUi(de) || de == "app")) return {};
        if (de == "app") return {};
        return "another folder's views";
    }
    const std::string base = semUi(de);
    if (base == para) return {};
    const auto r = regras.find(base);
    if (r == regras.end()) return "a folder the rules do not know";
    if (r->second.count(para)) return {};
    return "not in the row of " + base;
}

bool comeca(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

TEST(Dependencias, AsRegrasSaoLidasDoDocumento)
{
    const auto regras = lerRegras(ler(kRaiz / "docs/camadas.md"));
    ASSERT_FALSE(regras.empty()) << "docs/camadas.md has no rule block";
    // every folder of src/ with code has a row, so a new folder is a decision
    for (const auto& e : fs::recursive_directory_iterator(kRaiz / "src")) {
        // Only .cpp files decide whether a folder needs a row.
        if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
        const std::string rel = fs::relative(e.path(), kRaiz / "src").generic_string();
        EXPECT_FALSE(pastaDe(rel, regras).empty()) << rel << ": its folder has no row in docs/camadas.md";
    }
}

// The checker itself, on made-up includes: each kind of crossing is caught.
TEST(Dependencias, OVerificadorApontaCadaTipoDeCruzamento)
{
    // A small rule set in the document's own format, so the cases do not depend on
    // docs/camadas.md.
    const auto regras = lerRegras("```regras\nutil ->\ndb -> util\ncore -> db util\n"
                                  "payment -> core db util\nsale -> payment core db util\napp -> sale\n```");
    struct Caso {
        const char* de;
        const char* para;
        bool permitido;
    } casos[] = {
        {"db", "util", true},        {"util", "db", false},        {"core", "sale", false},
        {"payment", "sale", false},  {"sale", "payment", true},    {"sale/ui", "payment", true},
        {"sale/ui", "util/ui", true}, {"sale/ui", "payment/ui", false}, {"payment", "util/ui", false},
        {"app", "payment/ui", true}, {"payment/ui", "payment", true}, {"payment/ui", "sale", false},
    };
    // Each case checks only whether a reason is returned, not its wording.
    for (const Caso& c : casos)
        EXPECT_EQ(cruzamento(c.de, c.para, regras).empty(), c.permitido) << c.de << " -> " << c.para;
}

TEST(Dependencias, NenhumIncludeCruzaAsCamadas)
{
    const auto regras = lerRegras(ler(kRaiz / "docs/camadas.md"));
    ASSERT_FALSE(regras.empty());
    // Every include line of src/ is judged from the folder of the file that holds it.
    for (const Inclusao& i : inclusoes(kRaiz / "src")) {
        const std::string de = pastaDe(i.arquivo, regras);
        const std::string onde = i.arquivo + ":" + std::to_string(i.linha) + " includes " + i.alvo;
        // System includes are checked only for which folders may use Qt Widgets, libpq, libxml and
        // xmlsec, or openssl and curl; other system headers pass.
        if (i.sistema) {
            const std::string& a = i.alvo;
            const bool widgets = comeca(a, "QtWidgets") || comeca(a, "QWidget") || comeca(a, "QDialog") ||
                                 comeca(a, "QApplication") || comeca(a, "QLabel") || comeca(a, "QLineEdit") ||
                                 comeca(a, "QPushButton") || comeca(a, "QTableWidget") || comeca(a, "QMessageBox") ||
                                 comeca(a, "QMainWindow") || comeca(a, "QLayout") || comeca(a, "QVBoxLayout") ||
                                 comeca(a, "QHBoxLayout") || comeca(a, "QGridLayout");
            // Widget headers are recognised by name prefix, so any include starting with these
            // names counts.
            if (widgets) EXPECT_TRUE(ehUi(de) || de == "app") << onde << ": Qt Widgets outside a view folder";
            if (comeca(a, "libpq")) EXPECT_EQ(de, "db") << onde << ": libpq outside db";
            if (comeca(a, "xmlsec") || comeca(a, "libxml")) EXPECT_EQ(de, "fiscal/nfce") << onde;
            if (comeca(a, "openssl") || comeca(a, "curl"))
                EXPECT_TRUE(de == "tls" || de == "fiscal/nfce" || de == "payment/pix") << onde;
            continue;
        }
        EXPECT_FALSE(comeca(i.alvo, "sim/") || comeca(i.alvo, "tests/") || i.alvo.find("../") != std::string::npos)
            << onde << ": src reaches outside src";
        if (i.alvo.find('/') == std::string::npos) continue;   // a file of the same folder
        const std::string para = pastaDe(i.alvo, regras);
        // An unknown target folder stops this test at once, since ASSERT returns from it.
        ASSERT_FALSE(para.empty()) << onde << ": a folder the rules do not know";
        const std::string porque = cruzamento(de, para, regras);
        EXPECT_TRUE(porque.empty()) << onde << ": " << porque;
    }
}
