#pragma once
// One program per user and program folder. The first instance holds a lock
// file and listens on a local socket; a second one asks it to come to the
// front and reports that it is already open.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& pastaPrograma);
    ~SingleInstance() override;
    // True when another instance is running (it was asked to show itself).
    bool IsAppRunning();
signals:
    void trazerParaFrente();
private:
    QString nome_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};
