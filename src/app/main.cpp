// VelmoraPDV: the checkout terminal program.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "app/Registro.h"
#include "app/SingleInstance.h"
#include "core/TDM.h"
#include "app/ui/FormINI.h"
#include "sale/TFormPrincipal.h"
#include "cash/ui/Views.h"
#include "fiscal/gerenciador/ui/Views.h"
#include "payment/ui/Views.h"
#include "sale/ui/FormPrincipalWidget.h"
#include "sale/ui/Views.h"
#include "util/RegistroArquivo.h"
#include "util/ui/QtOperatorPort.h"

namespace {
bool semTela()
{
    auto vazio = [](const char* n) { const char* v = std::getenv(n); return !v || !*v; };
    return vazio("QT_QPA_PLATFORM") && vazio("DISPLAY") && vazio("WAYLAND_DISPLAY");
}
}  // namespace

int main(int argc, char** argv)
{
    // With TZ unset the C library checks /etc/localtime at every local-time
    // conversion, and every timestamp read from the database is one.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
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
    ctx.pastaPrograma = QCoreApplication::applicationDirPath();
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
    setOperatorPort(nullptr);
    qCInfo(lcApp, "VelmoraPDV encerrado (código %d)", r);
    return r;
}
