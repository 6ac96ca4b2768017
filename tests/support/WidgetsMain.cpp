// The main of the widget tests: the offscreen platform unless another is
// asked for, pt-BR as at the store (the money filter takes the decimal
// separator from the system locale), one QApplication for the whole run.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "pt_BR.UTF-8");
    QApplication app(argc, argv);
    // as QTest's own main: sizes in points come out the same on any screen
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
