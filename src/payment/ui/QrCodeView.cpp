// The QR window of a PIX charge: the code painted one pixel per module and
// scaled to the window, the copy-and-paste text below, and the clock that
// drives the charge's polling.
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "payment/QrCode.h"
#include "payment/ui/Views.h"
#include "util/ui/QtOperatorPort.h"

namespace {

// Both the timer interval and the time passed to the charge on each tick. The charge clock
// advances 100 ms per tick even if the timer fires late.
constexpr int kPassoMs = 100;

// One pixel per QR module: colour index 0 is white, 1 is black.
QImage imagem(const MatrizQR& m)
{
    QImage img(m.lado, m.lado, QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < m.lado; ++y)
        for (int x = 0; x < m.lado; ++x) img.setPixel(x, y, m.preto(x, y) ? 1 : 0);
    return img;
}

class QrCodeDialog : public QDialog {
public:
    // Frameless; the charge itself decides when the window ends, through the timer or Esc.
    QrCodeDialog(TFormQrCode& f, QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), f_(f)
    {
        setObjectName(QStringLiteral("TFormQrCode"));
        resize(506, 469);
        auto* lay = new QVBoxLayout(this);
        auto* img = new QLabel(this);
        img->setObjectName(QStringLiteral("imgQRCode"));
        img->setAlignment(Qt::AlignCenter);
        img->setMinimumSize(300, 300);
        if (f.Matriz.lado > 0)
            img->setPixmap(QPixmap::fromImage(imagem(f.Matriz).scaled(300, 300, Qt::KeepAspectRatio,
                                                                       Qt::FastTransformation)));
        else
            img->setText(QStringLiteral("Aguardando o QR Code..."));
        lay->addWidget(img, 1);
        auto* texto = new QTextEdit(this);
        texto->setObjectName(QStringLiteral("RECopiaECola"));
        texto->setReadOnly(true);
        texto->setPlainText(f.CopiaECola);
        texto->setFocusPolicy(Qt::NoFocus);
        lay->addWidget(texto);
        auto* relogio = new QTimer(this);
        // Each tick advances the charge, which polls and may finish; the window closes with its
        // result once it reports closed.
        connect(relogio, &QTimer::timeout, this, [this] {
            f_.passar(kPassoMs);
            if (f_.fechado()) done(f_.ModalResult);
        });
        relogio->start(kPassoMs);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Esc without Ctrl or Alt asks the charge to cancel. The window stays open unless the
        // charge then reports closed, and QDialog's own Esc reject is skipped.
        if (e->key() == Qt::Key_Escape && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            f_.esc();
            if (f_.fechado()) done(f_.ModalResult);
            return;
        }
        QDialog::keyPressEvent(e);
    }

private:
    TFormQrCode& f_;
};

}  // namespace

// Registers the factory by form class name; dynamic_cast on a reference throws std::bad_cast if
// the form is of another type.
void RegistrarViewQrCode()
{
    QtOperatorPort::registrarView(QStringLiteral("TFormQrCode"), [](FormModal& f, QWidget* parent) -> QDialog* {
        return new QrCodeDialog(dynamic_cast<TFormQrCode&>(f), parent);
    });
}
