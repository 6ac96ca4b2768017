// VelmoraPDV: the checkout terminal program.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/Registro.h"
#include "app/SingleInstance.h"
#include "core/ConfigIni.h"
#include "core/TDM.h"
#include "db/Query.h"
#include "app/ui/FormINI.h"
#include "sale/TFormPrincipal.h"
#include "cash/ui/Views.h"
#include "fiscal/gerenciador/ui/Views.h"
#include "payment/ui/Views.h"
#include "sale/ui/FormPrincipalWidget.h"
#include "sale/ui/Views.h"
#include "util/PastasPrograma.h"
#include "util/RegistroArquivo.h"
#include "util/ui/QtOperatorPort.h"

namespace {
bool semTela()
{
    auto vazio = [](const char* n) { const char* v = std::getenv(n); return !v || !*v; };
    return vazio("QT_QPA_PLATFORM") && vazio("DISPLAY") && vazio("WAYLAND_DISPLAY");
}

bool temOpcao(int argc, char** argv, std::initializer_list<const char*> nomes)
{
    for (int i = 1; i < argc; ++i)
        for (const char* n : nomes)
            if (std::strcmp(argv[i], n) == 0) return true;
    return false;
}

const char* const kUso =
    "Uso: velmora-pdv [opções]\n"
    "  (sem opções)   abre a tela de venda\n"
    "  --verificar    conecta ao banco do terminal, valida-o e sai (0: pronto)\n"
    "  --versao       mostra a versão e sai\n"
    "  --ajuda, -h    mostra esta ajuda e sai\n"
    "Pastas: VELMORA_PDV_HOME (dados graváveis do terminal; veja velmora-pdv(1)).\n";

// The terminal's folders: the writable one is made owner-only when missing.
void definirPastas(Contexto& ctx)
{
    const PastasPrograma pastas = PastasDoPrograma(QCoreApplication::applicationDirPath());
    ctx.pastaPrograma = pastas.estado;
    ctx.pastaDados = pastas.dados == pastas.estado ? QString() : pastas.dados;
    if (!QDir(ctx.pastaPrograma).exists() && QDir().mkpath(ctx.pastaPrograma))
        QFile::setPermissions(ctx.pastaPrograma, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// No one at the screen: messages go to the log, questions are declined.
class PortaSemOperador : public OperatorPort {
public:
    int mensagem(const QString& texto, TTipoMensagens tipos) override
    {
        qCWarning(lcApp, "%s", qUtf8Printable(texto));
        return (tipos & (tmConfirmacao | tmResAC | tmResAEC | tmOkCancelar)) ? mrNo : mrOk;
    }
    void input(TFormInput&) override { throw EAbort(); }
    void executar(FormModal& form) override { form.fechar(mrCancel); }
    void status(const QString&, const QString& linha) override { qCInfo(lcApp, "%s", qUtf8Printable(linha)); }
    void statusHide() override {}
};

// --verificar: what start-up does with the database, and nothing else, so an
// installation can be checked without a display or an operator.
int verificar(Contexto& ctx)
{
    PortaSemOperador porta;
    setOperatorPort(&porta);
    int r = 1;
    const QString config = ctx.caminho(kArquivoConfig);
    if (!QFile::exists(config)) {
        qCWarning(lcApp, "verificação: arquivo de conexão %s não encontrado", qUtf8Printable(config));
    } else {
        TDM dm(ctx);
        try {
            dm.Conectar();
            dm.ValidaBanco();
            const int terminais = EncontraValor(dm.FDConnection1, "select count(*) from pdv").toInt();
            const QString loja = EncontraValor(dm.FDConnection1, "select empdes from emp order by empcod limit 1").toString();
            qCInfo(lcApp, "verificação: banco %s em %s:%s conectado e validado; loja \"%s\", %d terminal(is)",
                   qUtf8Printable(ctx.database), qUtf8Printable(ctx.server), qUtf8Printable(ctx.port),
                   qUtf8Printable(loja), terminais);
            r = 0;
        } catch (const EEncerrar& e) {
            r = e.codigo ? e.codigo : 1;
        } catch (const EAbort&) {
            qCWarning(lcApp, "verificação: o banco pediu uma resposta do operador; abra o programa na tela");
        } catch (const std::exception& e) {
            qCWarning(lcApp, "verificação: %s", qUtf8Printable(DescreverErro(e)));
        }
    }
    setOperatorPort(nullptr);
    return r;
}
}  // namespace

int main(int argc, char** argv)
{
    // With TZ unset the C library checks /etc/localtime at every local-time
    // conversion, and every timestamp read from the database is one.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    if (temOpcao(argc, argv, {"--ajuda", "-h", "--help"})) {
        std::fputs(kUso, stdout);
        return 0;
    }
    if (temOpcao(argc, argv, {"--versao", "--version"})) {
        std::printf("VelmoraPDV %s\n", VELMORA_VERSAO);
        return 0;
    }
    if (temOpcao(argc, argv, {"--verificar"})) {
        QCoreApplication app(argc, argv);
        Contexto ctx;
        definirPastas(ctx);
        InstalarRegistro(ctx.pastaPrograma);
        return verificar(ctx);
    }
    if (semTela()) {
        std::fprintf(stderr,
                     "VelmoraPDV: nenhuma tela gráfica encontrada (DISPLAY vazio).\n"
                     "Para rodar sem tela: QT_QPA_PLATFORM=offscreen %s\n"
                     "ou dentro de um servidor X virtual: xvfb-run -a %s\n",
                     argv[0], argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("VELMORA PDV");
    QApplication::setApplicationDisplayName("VELMORA PDV");

    Contexto ctx;
    definirPastas(ctx);
    // before anything can fail: the log beside the program, and stderr
    InstalarRegistro(ctx.pastaPrograma);
    qCInfo(lcApp, "VelmoraPDV iniciado em %s (pid %lld)", qUtf8Printable(ctx.pastaPrograma),
           QCoreApplication::applicationPid());
    QtOperatorPort porta;
    setOperatorPort(&porta);
    RegistrarViewsVenda();
    RegistrarViewsPagamento();
    RegistrarViewsCaixa();
    RegistrarViewsGerenciador();

    TDM dm(ctx);
    SingleInstance instancia(ctx.pastaPrograma);
    if (instancia.IsAppRunning()) {
        Mensagem("Já existe um VelmoraPDV aberto", tmAdvertencia);
        return 0;
    }
    if (!dm.PodeIniciar()) return 0;

    TFormPrincipal form(ctx, dm);
    FormPrincipalWidget janela;
    porta.setParent(&janela);
    // one repaint per burst of changes, once the command lets the loop run
    bool renderPendente = false;
    form.observer = [&] {
        if (renderPendente) return;
        renderPendente = true;
        QTimer::singleShot(0, &janela, [&] {
            renderPendente = false;
            janela.render(form.tela());
        });
    };
    janela.onEditMensChanged = [&](const QString& t) { form.tela().EditMens = t; };
    janela.onCheckBoxToggled = [&](const QString& caixa, bool marcada) {
        if (caixa == "CBOp") form.tela().CBOp = marcada;
        else if (caixa == "cbExibirErroNFCe") form.tela().cbExibirErroNFCe = marcada;
        else if (caixa == "cbOffline") form.tela().cbOffline = marcada;
    };
    dm.mostrarFormINI = [&](const QStringList& modelo, const QString& caminho) {
        TFormINI f(modelo, caminho, &janela);
        f.exec();
    };
    bool fechar = false;
    form.fecharJanela = [&] {
        if (form.FormClose()) {
            fechar = true;
            app.quit();
        }
    };
    // Any error that escapes an operation reaches the operator, never a crash.
    auto protegido = [&](const std::function<void()>& f) {
        try {
            f();
        } catch (const EAbort&) {
            qCDebug(lcApp, "comando abandonado");
        } catch (const EEncerrar& e) {
            qCInfo(lcApp, "encerrando (código %d)", e.codigo);
            app.exit(e.codigo);
        } catch (const std::exception& e) {
            // the operator sees it; the log keeps where it came from
            qCWarning(lcApp, "%s", qUtf8Printable(DescreverErro(e)));
            form.tratarErro(e);
        }
    };
    janela.onKey = [&](int key, Qt::KeyboardModifiers mods, const QString&) {
        bool tratou = false;
        protegido([&] { tratou = form.FormKeyDown(key, mods); });
        return tratou;
    };
    QObject::connect(&instancia, &SingleInstance::trazerParaFrente, &janela, [&] {
        janela.showMaximized();
        janela.raise();
        janela.activateWindow();
    });

    // The activation sequence runs again when the focus comes back from
    // another window of ours, but not when a modal dialog closes.
    QWindow* anterior = nullptr;
    bool anteriorModal = false;
    bool pronto = false;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &janela, [&](QWindow* w) {
        if (w && w == janela.windowHandle() && pronto && anterior && !anteriorModal)
            protegido([&] { form.FormActivate(); });
        anterior = w;
        anteriorModal = w && w->modality() != Qt::NonModal;
    });

    form.FormCreate();
    janela.render(form.tela());
    janela.setWindowTitle("VELMORA PDV");
    // without a window manager "maximised" means nothing: take the screen
    if (QScreen* tela = QGuiApplication::primaryScreen()) janela.setGeometry(tela->availableGeometry());
    janela.showMaximized();
    QTimer::singleShot(0, &janela, [&] {
        protegido([&] {
            form.FormShow();
            form.FormActivate();
        });
        pronto = true;
    });
    // The contingency backlog goes out every 30 minutes while the screen is idle.
    QTimer TimerContigencia;
    TimerContigencia.setInterval(1800000);
    QObject::connect(&TimerContigencia, &QTimer::timeout, &janela,
                     [&] {
                         // only on the free sale screen: never over an open dialog
                         if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
                         protegido([&] { form.TimerContigenciaTimer(); });
                     });
    TimerContigencia.start();
    // On top of it: the backlog sent in the background as soon as the authority answers.
    QTimer::singleShot(0, &janela, [&] { protegido([&] { form.iniciarFilaContingencia(); }); });
    int r = app.exec();
    form.pararFilaContingencia();
    (void)fechar;
    if (ctx.reiniciarAoSair) {
        // the new instance waits for this one to go, or it would find it
        // running and only bring it forward; no text of ours in the script
        QStringList args{"-c", "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; shift; exec \"$@\"", "sh",
                         QString::number(QCoreApplication::applicationPid()), QCoreApplication::applicationFilePath()};
        args << QCoreApplication::arguments().mid(1);
        if (!QProcess::startDetached("/bin/sh", args)) qCWarning(lcApp, "não foi possível reiniciar o programa");
        else qCInfo(lcApp, "reiniciando o programa");
    }
    setOperatorPort(nullptr);
    qCInfo(lcApp, "VelmoraPDV encerrado (código %d)", r);
    return r;
}
