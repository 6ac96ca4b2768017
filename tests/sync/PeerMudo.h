#pragma once
// A peer that stops answering, as a network that drops packets looks to the
// client: a TCP listener that takes connections and answers nothing, or a
// relay to a real server that goes quiet on demand (it keeps reading and
// drops what it reads). After `limiteSeg` of silence it closes everything,
// so a client without limits of its own fails late instead of hanging.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

class PeerMudo {
public:
    // destinoPorta 0: nobody behind, nothing ever answered.
    explicit PeerMudo(int destinoPorta = 0, int limiteSeg = 20) : destino_(destinoPorta), limiteSeg_(limiteSeg)
    {
        escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(escuta_, 16);
        socklen_t n = sizeof a;
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
        mudo_ = destino_ == 0;
        if (mudo_) desde_ = std::chrono::steady_clock::now();
        t_ = std::thread([this] { rodar(); });
    }
    ~PeerMudo()
    {
        parar_ = true;
        t_.join();
        for (auto [fd, par] : pares_) ::close(fd);
        ::close(escuta_);
    }
    int porta() const { return porta_; }
    int conexoes() const { return conexoes_; }
    void silenciar()
    {
        if (!mudo_.exchange(true)) desde_ = std::chrono::steady_clock::now();
    }

private:
    void rodar()
    {
        char buf[8192];
        while (!parar_) {
            std::vector<pollfd> fds{{escuta_, POLLIN, 0}};
            for (auto [fd, par] : pares_) fds.push_back({fd, POLLIN, 0});
            ::poll(fds.data(), nfds_t(fds.size()), 20);
            if (mudo_ && std::chrono::steady_clock::now() - desde_.load() > std::chrono::seconds(limiteSeg_)) {
                for (auto [fd, par] : pares_) ::close(fd);
                pares_.clear();
                continue;
            }
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(escuta_, nullptr, nullptr);
                ++conexoes_;
                int s = -1;
                if (destino_) {
                    s = ::socket(AF_INET, SOCK_STREAM, 0);
                    sockaddr_in a{};
                    a.sin_family = AF_INET;
                    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    a.sin_port = htons(uint16_t(destino_));
                    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
                    pares_[s] = c;
                }
                pares_[c] = s;
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || !pares_.count(fds[i].fd)) continue;
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                const int par = pares_[fds[i].fd];
                if (n <= 0) {
                    ::close(fds[i].fd);
                    pares_.erase(fds[i].fd);
                    if (par >= 0) {
                        ::close(par);
                        pares_.erase(par);
                    }
                    continue;
                }
                if (!mudo_ && par >= 0) (void)::write(par, buf, size_t(n));
            }
        }
    }
    int destino_, limiteSeg_;
    int escuta_ = -1, porta_ = 0;
    std::atomic<bool> parar_{false}, mudo_{false};
    std::atomic<int> conexoes_{0};
    std::atomic<std::chrono::steady_clock::time_point> desde_{};
    std::map<int, int> pares_;   // fd -> the other side (-1: nobody)
    std::thread t_;
};
