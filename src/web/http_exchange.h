// SPDX-License-Identifier: MIT
#pragma once

#include "web/api_plan.h"
#include "web/reply.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// What crosses between the server's I/O thread and the program around it.
// Each side only hands values over; neither waits for the other.
namespace web {

// A request that passed the server's own checks (Host, sizes, login), for
// the program to plan and answer with HttpServer::answer(id, ...).
struct IncomingRequest
{
    quint64 id = 0;
    // As planRequest reads it; a HEAD request is asked as GET.
    Request request;
    bool head = false;
    QByteArray acceptLanguage;
    // Who logged in; empty without logins.
    QString user;
    QString address;
};

// What the server tells the program. Called on the I/O thread: each must
// hand its values over (a queued call) and return at once.
class ServerEvents
{
  public:
    virtual ~ServerEvents() = default;
    virtual void requestArrived(IncomingRequest request) = 0;
    // A WebSocket reader joined: it waits for everything as it stands
    // (HttpServer::sendTo), then hears each change (HttpServer::broadcast).
    virtual void listenerJoined(quint64 id, QByteArray acceptLanguage) = 0;
    virtual void listenerLeft(quint64 id) = 0;
    virtual void logLine(QString line) = 0;
};

// A request's login as the server hands it over before reading its body.
struct LoginQuestion
{
    QByteArray authorization;
    QString address;
    // A browser opening a page (it accepts HTML): a refusal is a page in
    // its language, which it shows when its user cancels the login.
    bool wantsPage = false;
    QByteArray acceptLanguage;
};

// The user whose login passed, or the refusal to answer with (401, 429).
using LoginAnswer = std::variant<QString, Reply>;

// Checks logins away from the I/O thread: the request waits, its
// connection idle, until done is called (from any thread).
class LoginGate
{
  public:
    virtual ~LoginGate() = default;
    virtual void check(LoginQuestion question, std::function<void(LoginAnswer)> done) = 0;
};

// One change for some of the WebSocket readers (those of one language).
struct Delivery
{
    std::shared_ptr<const std::vector<quint64>> listeners;
    // Changes of the same key replace each other for a slow reader.
    std::string key;
    std::shared_ptr<const std::string> message;
};

} // namespace web
