/*
 * Steps through argv one option at a time and turns SIGINT and SIGTERM into a synchronous wait on
 * a blocked signal set.
 */
#include "comum/ProgramaSim.h"

#include <pthread.h>
#include <stdexcept>

bool ArgumentosSim::proximo()
{
    // i_ starts at 0, so the first call skips the program name.
    if (++i_ >= argc_) return false;
    opcao_ = QString::fromLocal8Bit(argv_[i_]);
    return true;
}

QString ArgumentosSim::valor()
{
    if (i_ + 1 >= argc_) throw std::runtime_error("falta o valor de " + opcao_.toStdString());
    // Consumes the value, so the next proximo moves past it.
    return QString::fromLocal8Bit(argv_[++i_]);
}

SinaisDeFim::SinaisDeFim()
{
    sigemptyset(&sinais_);
    sigaddset(&sinais_, SIGINT);
    sigaddset(&sinais_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais_, nullptr);
}

int SinaisDeFim::esperar()
{
    int sinal = 0;
    sigwait(&sinais_, &sinal);
    return sinal;
}
