#pragma once

// A small HTTP/1.1 client for the monitor's tests: one request on a fresh loopback connection
// (Connection: close), the whole answer read until the peer closes or the time limit passes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <string>

struct FetchedResponse {
    int status = 0; // 0: no answer
    std::string head;
    std::string body;

    // A header's value (the first of that name, any case), or "".
    std::string header(const std::string& name) const {
        std::string lowerHead = head;
        std::string lowerName = "\r\n" + name + ":";
        for (std::string* s : {&lowerHead, &lowerName}) {
            for (char& c : *s) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        const std::size_t at = lowerHead.find(lowerName);
        if (at == std::string::npos) {
            return {};
        }
        std::size_t from = at + lowerName.size();
        while (from < head.size() && head[from] == ' ') {
            ++from;
        }
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

// Undoes chunked transfer coding; what does not parse is left as it is.
inline std::string Dechunk(const std::string& body) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t line = body.find("\r\n", at);
        if (line == std::string::npos) {
            return body;
        }
        std::size_t size = 0;
        try {
            size = std::stoul(body.substr(at, line - at), nullptr, 16);
        } catch (...) {
            return body;
        }
        if (size == 0) {
            return out;
        }
        out += body.substr(line + 2, size);
        at = line + 2 + size + 2;
    }
}

// The request with its body (sent as JSON when there is one) and its answer.
inline FetchedResponse Fetch(int port, const std::string& method, const std::string& path,
                             const std::string& body = "",
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    FetchedResponse response;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    timeval time{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return response;
    }
    std::string request = method + " " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    if (!body.empty() || method == "POST") {
        request += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    for (std::size_t done = 0; done < request.size();) {
        const ssize_t n = send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fd);
            return response;
        }
        done += static_cast<std::size_t>(n);
    }
    // Read until the peer closes, or until the body its Content-Length announces is in: not
    // every server closes at once when asked to.
    std::string all;
    std::size_t end = std::string::npos;
    std::size_t want = std::string::npos;
    char buffer[65536];
    ssize_t n;
    while ((want == std::string::npos || all.size() < want) &&
           (n = read(fd, buffer, sizeof buffer)) > 0) {
        all.append(buffer, static_cast<std::size_t>(n));
        if (end == std::string::npos && (end = all.find("\r\n\r\n")) != std::string::npos) {
            response.head = all.substr(0, end + 2);
            const std::string length = response.header("Content-Length");
            if (method == "HEAD") {
                want = end + 4;
            } else if (!length.empty()) {
                want = end + 4 + std::stoul(length);
            }
        }
    }
    close(fd);
    if (all.rfind("HTTP/1.", 0) != 0 || end == std::string::npos || all.size() < 12) {
        return FetchedResponse{};
    }
    response.status = std::atoi(all.c_str() + 9);
    response.body = all.substr(end + 4);
    if (response.header("Transfer-Encoding") == "chunked") {
        response.body = Dechunk(response.body);
    }
    return response;
}
