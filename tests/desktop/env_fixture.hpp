#pragma once
// Environment variables set for a test's lifetime, and a proxy that no loopback request
// should ever reach. Needs nothing but the system's headers, so the launcher's tests use it too.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gw::desktop::testing {

/// Sets an environment variable (or removes it, given std::nullopt) for the lifetime of the
/// object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::optional<std::string> &value) : name_(name) {
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

/// A proxy on a loopback port that counts the connections it gets and closes each at once, so
/// that a request sent through it fails fast instead of waiting for its time limit.
class RefusingProxy {
public:
    RefusingProxy() {
        sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(sock_, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            ::listen(sock_, 16) == 0 &&
            ::getsockname(sock_, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd ready{sock_, POLLIN, 0};
                if (::poll(&ready, 1, 20) <= 0)
                    continue;
                const int client = ::accept(sock_, nullptr, nullptr);
                if (client >= 0) {
                    ++connections_;
                    ::close(client);
                }
            }
        });
    }
    ~RefusingProxy() {
        stop_ = true;
        thread_.join();
        ::close(sock_);
    }
    RefusingProxy(const RefusingProxy &) = delete;
    RefusingProxy &operator=(const RefusingProxy &) = delete;

    int port() const { return port_; }
    int connections() const { return connections_; }

private:
    int sock_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

/// Every proxy variable a desktop session may set, naming `proxy_url`, and no exceptions
/// list, for the lifetime of the object.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string &proxy_url) {
        for (const char *name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            vars_.push_back(std::make_unique<ScopedEnv>(name, proxy_url));
        for (const char *name : {"no_proxy", "NO_PROXY"})
            vars_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

} // namespace gw::desktop::testing
