// SPDX-License-Identifier: MIT
#include "web/server.h"

#include "cli/messages.h"
#include "web/board_json.h"
#include "web/login_worker.h"
#include "web/request_rules.h"
#include "web/switch_log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace web {
namespace {

// Commands must reach relay-mqtt: QoS 1, as it subscribes.
constexpr int kSureDelivery = 1;
// What relay-web reads is retained state, which a broker sends again at
// every subscription: QoS 0, which a broker as Debian installs it never
// drops, where it keeps at most 1,000 QoS 1 messages waiting for a client.
constexpr int kObserve = 0;
// How long startWaiting gives a board to confirm, and confirm gives it again for each further
// channel. The 504 text in finishWaiting spells out "3 s" by hand, so a new value here needs a new
// text there.
constexpr std::chrono::milliseconds kConfirmWithin{3000};

mqtt::BrokerLink::Settings linkSettings(const Options& options, const QString& password)
{
    mqtt::BrokerLink::Settings settings;
    settings.client.host = options.broker.host;
    settings.client.port = options.broker.port;
    settings.client.tls = options.broker.tls;
    settings.client.caFile = options.caFile;
    // Left empty, the broker gives each relay-web a name of its own, so that
    // several can serve one broker.
    settings.client.username = options.username;
    settings.client.password = password;
    settings.brokerText = options.broker.text();
    settings.wait = options.wait;
    return settings;
}

// The string is made const and shared, so that tell can hand one copy to all readers of a language
// without copying it or letting one of them change it.
std::shared_ptr<const std::string> shared(const QJsonObject& json)
{
    return std::make_shared<const std::string>(
        QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString());
}

// Changes of the same key replace each other for a reader that is behind.
// What a board sent adds to a list: each entry goes, none replaces another.
std::string changeKey(const Change& change)
{
    std::string key;
    switch (change.kind) {
    case Change::Kind::Received:
        // SendQueue takes an empty key as one of a kind and never replaces such a message.
        return {};
    case Change::Kind::Broker:
        return "broker";
    case Change::Kind::NewBoard:
        key = "board";
        break;
    case Change::Kind::Online:
        key = "online";
        break;
    case Change::Kind::State:
        key = "state";
        break;
    case Change::Kind::Names:
        key = "names";
        break;
    case Change::Kind::Gone:
        key = "gone";
        break;
    }
    // A state change of channel 5 on board b1 gets "state/b1/5" and so replaces only that
    // channel's older state; "online/b1" is one per board.
    key += '/';
    key += change.boardId.toStdString();
    if (change.kind == Change::Kind::State)
        key += '/' + std::to_string(change.channel);
    return key;
}

} // namespace

// A PUT waiting for the board's retained state to confirm it.
struct WebServer::Waiting
{
    // Copies what the answer and the log line need, since the request and its plan are gone by the
    // time finishWaiting runs. The texts are only pointed at and must outlive the wait.
    Waiting(const IncomingRequest& request, const Publish& publish, const PageTexts* texts)
        : requestId(request.id), user(request.user), address(request.address), publish(publish),
          texts(texts)
    {
    }

    quint64 requestId;
    // Who asked, for the log.
    QString user;
    QString address;
    Publish publish;
    const PageTexts* texts;
    // Channels not confirmed yet.
    QSet<int> channels;
    QTimer deadline;
};

// Sets up the parts and their signals; start does the listening and connecting. client_ is got
// from link_, so link_ must stay declared before it. Without users there is no login worker and no
// follower, and listen passes a null gate to the HTTP server.
WebServer::WebServer(const Options& options, const QString& brokerPassword,
                     std::optional<Users> users, QTextStream& err, QObject* parent)
    : QObject(parent), options_(options), err_(err), link_(linkSettings(options, brokerPassword)),
      client_(link_.client()), fleet_(options.topicPrefix, options.broker.text())
{
    if (users) {
        // Failed logins are told from the workers that check them.
        loginGate_ = std::make_unique<LoginWorker>(std::move(*users),
                                                   [this](const QString& line) { logLine(line); });
        usersFollower_ = std::make_unique<UsersFileFollower>(options.usersFile);
        connect(usersFollower_.get(), &UsersFileFollower::message, this, &WebServer::log);
        connect(usersFollower_.get(), &UsersFileFollower::changed, this, [this](const Users& now) {
            if (loginGate_->setUsers(now))
                log(QStringLiteral("the users file %1 changed; logins are checked against it "
                                   "from now on")
                        .arg(options_.usersFile));
        });
    }
    connect(&link_, &mqtt::BrokerLink::connected, this, &WebServer::onConnected);
    connect(&link_, &mqtt::BrokerLink::stateChanged, this, &WebServer::onLinkState);
    connect(&link_, &mqtt::BrokerLink::logLine, this, &WebServer::log);
    connect(&link_, &mqtt::BrokerLink::failed, this, &WebServer::fail);
    // relay-web's client id is the broker's choice: nobody takes it over.
    connect(&link_, &mqtt::BrokerLink::takenOver, this, [this] {
        fail(QStringLiteral("the broker %1 ended the connection for another client with the "
                            "same client id")
                 .arg(options_.broker.text()));
    });
    connect(&client_, &mqtt::MosquittoClient::messageReceived, this,
            [this](const QString& topic, const QByteArray& payload) { onMessage(topic, payload); });
}

// stop may never have run, and fail closes only the broker link, so the HTTP server is stopped
// here, while the object its events go to still exists.
WebServer::~WebServer()
{
    if (http_)
        http_->stop();
}

// Listens before it starts the link, so a failure to listen ends the start before the broker is
// tried. The reason is logged here; the caller gets only the status.
std::optional<int> WebServer::start()
{
    if (const auto problem = listen()) {
        log(*problem);
        return 1;
    }
    if (const auto warning = plainTextWarning(options_))
        log(*warning);
    if (const auto problem = link_.start()) {
        log(*problem);
        return 1;
    }
    return std::nullopt;
}

std::optional<QString> WebServer::listen()
{
    HttpServerSettings settings{options_.listenAddress, options_.listenPort,
                                options_.tlsCertificate, options_.tlsKey, options_.serverNames};
    // ServerEvents is a private base, so the conversion has to be made inside this class;
    // make_unique could not make it from *this.
    ServerEvents& events = *this;
    http_ = std::make_unique<HttpServer>(settings, events, loginGate_.get());
    if (const auto failure = http_->start()) {
        // A TLS failure is passed on as it stands; another one gets the address it concerns put in
        // front.
        if (failure->inTls)
            return failure->reason;
        return QStringLiteral("cannot listen on %1: %2")
            .arg(pageUrl(options_, options_.listenPort), failure->reason);
    }
    log(QStringLiteral("serving %1 with the boards under %2/ on %3")
            .arg(pageUrl(options_, http_->port()), options_.topicPrefix, options_.broker.text()));
    return std::nullopt;
}

void WebServer::stop()
{
    // stopping_ is shared with fail: whichever comes first settles the exit status, and finished
    // is emitted once.
    if (std::exchange(stopping_, true))
        return;
    if (http_)
        http_->stop();
    link_.close();
    Q_EMIT finished(0);
}

// Logs the message even when the server is already stopping, but closes the link and reports 1
// only if neither stop nor an earlier fail got there first.
void WebServer::fail(const QString& message)
{
    log(message);
    if (std::exchange(stopping_, true))
        return;
    link_.close();
    Q_EMIT finished(1);
}

// Writes to err_ without a lock, so it belongs to this object's thread; other threads go through
// logLine. Qt::endl flushes, so each line is out at once.
void WebServer::log(const QString& line)
{
    err_ << cli::messageLine(line) << Qt::endl;
}

// Runs at each connected signal, so the subscriptions are made anew after a lost connection and
// the retained state comes in again.
void WebServer::onConnected()
{
    log(QStringLiteral("connected to %1").arg(options_.broker.text()));
    for (const QString& filter : fleet_.subscriptions())
        client_.subscribe(filter, kObserve);
}

// A link state that is neither connected nor Down is passed over, and the pages keep what they
// were last told.
void WebServer::onLinkState()
{
    if (link_.isConnected())
        tell(fleet_.brokerConnected());
    else if (link_.state() == mqtt::BrokerLink::State::Down)
        tell(fleet_.brokerDown(link_.nextAttempt()));
}

// The message goes into the fleet before confirm runs, because finishWaiting builds its 200 answer
// from the fleet. The open pages are told last.
void WebServer::onMessage(const QString& topic, const QByteArray& payload)
{
    const std::vector<Change> changes =
        fleet_.apply(topic, payload, QDateTime::currentDateTimeUtc());
    // The flag is set only once a board has been ignored and is not reset, so the warning comes
    // once in the server's life, with the topic that first caused it.
    if (fleet_.ignoredBoards() > 0 && !std::exchange(warnedFull_, true))
        log(QStringLiteral("warning: %1 boards under %2/ already; ignoring any further board "
                           "(the first was %3)")
                .arg(kMaxBoards)
                .arg(fleet_.prefix(), topic));
    if (const auto report = stateReport(fleet_.prefix(), topic, payload))
        confirm(*report);
    tell(changes);
}

void WebServer::tell(const std::vector<Change>& changes)
{
    // listenersByTexts_ holds only languages that have a reader, so an empty map means nobody
    // listens and no JSON need be made. Readers join through the HTTP server, so past this point
    // http_ is set.
    if (changes.empty() || listenersByTexts_.empty())
        return;
    // Each language's message is made once, whatever the number of readers.
    std::vector<Delivery> deliveries;
    // Two changes for readers in three languages make six deliveries, be there three readers or
    // three hundred.
    for (const Change& change : changes) {
        const std::string key = changeKey(change);
        for (const auto& [texts, readers] : listenersByTexts_)
            deliveries.push_back({readers, key, shared(changeJson(fleet_, change, *texts))});
    }
    http_->broadcast(std::move(deliveries));
}

// The address of the result stands for the language: listeners_ compares by it and
// listenersByTexts_ is keyed by it, so one language must give the same object each time.
const PageTexts& WebServer::textsFor(const QByteArray& acceptLanguage)
{
    return catalogues_.forHeader(acceptLanguage);
}

// Called on the I/O thread. The request is copied into the queued call, so handle runs later on
// this object's thread and can use the fleet and the maps without a lock.
void WebServer::requestArrived(IncomingRequest request)
{
    QMetaObject::invokeMethod(
        this, [this, request] { handle(request); }, Qt::QueuedConnection);
}

void WebServer::listenerJoined(quint64 id, QByteArray acceptLanguage)
{
    QMetaObject::invokeMethod(
        this, [this, id, acceptLanguage] { addListener(id, acceptLanguage); },
        Qt::QueuedConnection);
}

// Calls queued from one thread run in the order they were posted, so a reader's joining is handled
// before its leaving.
void WebServer::listenerLeft(quint64 id)
{
    QMetaObject::invokeMethod(
        this, [this, id] { removeListener(id); }, Qt::QueuedConnection);
}

// The login workers report through this too, since their lines come from other threads than the
// one that owns err_.
void WebServer::logLine(QString line)
{
    QMetaObject::invokeMethod(
        this, [this, line] { log(line); }, Qt::QueuedConnection);
}

// Turns the plan for a request into its answer. Files, JSON, refusals and retirements are answered
// before this returns; a switch that was sent is answered later, by finishWaiting.
void WebServer::handle(const IncomingRequest& request)
{
    const PageTexts& texts = textsFor(request.acceptLanguage);
    const Plan plan = planRequest(request.request, fleet_, texts);
    if (const auto* file = std::get_if<PageFile>(&plan)) {
        http_->answer(request.id, pageReply(*file, texts));
    } else if (const auto* json = std::get_if<Answer>(&plan)) {
        http_->answer(request.id, jsonReply(json->status, json->json));
    } else if (const auto* refusal = std::get_if<Refusal>(&plan)) {
        Reply reply = errorReply(refusal->status, refusal->message);
        // HTTP requires a 405 to list the methods the path does take.
        if (refusal->status == 405)
            reply.headers.append(
                std::pair<QByteArray, QByteArray>("Allow", allowedMethods(request.request.path)));
        http_->answer(request.id, std::move(reply));
    } else if (const auto* retire = std::get_if<Retire>(&plan)) {
        retireBoard(request.id, *retire);
    } else {
        // Publish is the alternative left over. Should Plan gain another, it needs a branch of its
        // own above, or std::get throws here.
        startWaiting(request, std::get<Publish>(plan), texts);
    }
}

// Registers the reader and sends the full picture in one turn of the event loop, so no change
// falls between the two: an earlier one is in the picture, a later one goes out through tell.
void WebServer::addListener(quint64 id, const QByteArray& acceptLanguage)
{
    const PageTexts& texts = textsFor(acceptLanguage);
    listeners_[id] = &texts;
    // A new list is built and put in place of the old one, here and in removeListener. Deliveries
    // already handed to the I/O thread share the old list, which must not change under them.
    auto readers = std::make_shared<std::vector<quint64>>();
    for (const auto& [listener, itsTexts] : listeners_) {
        if (itsTexts == &texts)
            readers->push_back(listener);
    }
    listenersByTexts_[&texts] = std::move(readers);
    // Everything as it stands first, then each change as it comes.
    http_->sendTo(id, shared(QJsonObject{{QStringLiteral("type"), QStringLiteral("boards")},
                                         {QStringLiteral("boards"), boardsJson(fleet_, texts)},
                                         {QStringLiteral("prefix"), fleet_.prefix()},
                                         {QStringLiteral("broker"), brokerJson(fleet_.broker())}}));
}

void WebServer::removeListener(quint64 id)
{
    const auto found = listeners_.find(id);
    // A reader that is not registered is passed over.
    if (found == listeners_.end())
        return;
    const PageTexts* texts = found->second;
    listeners_.erase(found);
    // The entry exists: addListener made it when the reader joined, and it goes only with the
    // language's last reader.
    auto readers = std::make_shared<std::vector<quint64>>(*listenersByTexts_[texts]);
    std::erase(*readers, id);
    // tell reads an empty map as nobody listening, so no empty list may stay behind.
    if (readers->empty())
        listenersByTexts_.erase(texts);
    else
        listenersByTexts_[texts] = std::move(readers);
}

Reply WebServer::pageReply(const PageFile& file, const PageTexts& texts)
{
    QFile resource(file.resource);
    if (!resource.open(QIODevice::ReadOnly))
        return errorReply(500, QStringLiteral("the page is missing"));
    QByteArray body = resource.readAll();
    if (file.resource.endsWith(QLatin1String(".html"))) {
        // The texts go in with the page: its first paint is in the reader's language.
        QByteArray textsJson = QJsonDocument(texts.all()).toJson(QJsonDocument::Compact);
        textsJson.replace("<", "\\u003c");
        body.replace("{{lang}}", texts.languageTag().toUtf8());
        body.replace("{{title}}", texts.text("title").toHtmlEscaped().toUtf8());
        // The texts go in last, so nothing inside them is taken for the language or title
        // placeholder.
        body.replace("{{texts}}", textsJson);
    }
    return Reply{200, file.contentType, body, {}, false};
}

void WebServer::retireBoard(quint64 requestId, const Retire& retire)
{
    // Empty retained messages clear what the board left; the broker keeps
    // them in order, so none is half done when the answer is 200.
    bool sent = link_.isConnected();
    // After the first publish that fails the remaining topics are skipped and the answer is 503;
    // the board then stays in the fleet.
    for (const QString& topic : retire.topics) {
        if (sent)
            sent = client_.publish(topic, QByteArray(), kSureDelivery, true) >= 0;
    }
    if (!sent) {
        http_->answer(requestId, errorReply(503, QStringLiteral("not connected to the broker %1; "
                                                                "board \"%2\" not retired")
                                                     .arg(options_.broker.text(), retire.boardId)));
        return;
    }
    log(QStringLiteral("retired board %1").arg(retire.boardId));
    // The fleet forgets the board now, without waiting for the broker to send the empty messages
    // back, and the pages hear of it before the answer goes out.
    tell(fleet_.forget(retire.boardId));
    http_->answer(
        requestId,
        jsonReply(200, QJsonDocument(QJsonObject{{QStringLiteral("retired"), retire.boardId}})));
}

void WebServer::startWaiting(const IncomingRequest& request, const Publish& publish,
                             const PageTexts& texts)
{
    // The last argument, false here and true in retireBoard, is the retain flag: a retained
    // command would be delivered again at each later subscription. When nothing could be sent, the
    // switch is still logged, with 503, and no wait begins.
    if (!link_.isConnected() ||
        client_.publish(publish.topic, publish.payload, kSureDelivery, false) < 0) {
        log(switchLogLine(request.user, request.address, publish, 503));
        http_->answer(request.id,
                      errorReply(503, QStringLiteral("not connected to the broker %1, nothing sent")
                                          .arg(options_.broker.text())));
        return;
    }
    // The fleet hears of a pulse only after its publish was accepted, so a failed one leaves
    // nothing expected there.
    if (publish.pulse)
        fleet_.expectPulse(publish.boardId, publish.channel, *publish.pulse);
    // The numbers rise and are not reused, so looking up a wait that is over finds nothing rather
    // than someone else's.
    const quint64 id = nextWaitingId_++;
    auto waiting = std::make_unique<Waiting>(request, publish, &texts);
    // Channel 0 means the whole board: the wait then needs a report from each channel from 1 to
    // kChannelCount, while a switch of channel 5 waits for 5 alone.
    if (publish.channel == 0) {
        for (int channel = 1; channel <= frame::kChannelCount; ++channel)
            waiting->channels.insert(channel);
    } else {
        waiting->channels.insert(publish.channel);
    }
    waiting->deadline.setSingleShot(true);
    connect(&waiting->deadline, &QTimer::timeout, this, [this, id] { finishWaiting(id, false); });
    waiting->deadline.start(kConfirmWithin);
    waiting_.emplace(id, std::move(waiting));
}

void WebServer::confirm(const StateReport& report)
{
    // finishWaiting erases from waiting_, which would invalidate the loop's iterator, so finished
    // waits are collected first.
    std::vector<quint64> done;
    for (auto& [id, waiting] : waiting_) {
        // The removal stands last so that a channel is struck off only when board and state match.
        // With b1 waiting for all channels ON, a report of channel 5 ON strikes off 5 and one of
        // channel 6 OFF changes nothing. One report can serve several waits, whichever command
        // caused it.
        if (waiting->publish.boardId != report.boardId || waiting->publish.on != report.on ||
            !waiting->channels.remove(report.channel))
            continue;
        if (waiting->channels.isEmpty())
            done.push_back(id);
        else
            // The bridge paces all sixteen frames (0.2 s apart by default): each
            // one confirmed gives the next its 3 s.
            waiting->deadline.start(kConfirmWithin);
    }
    for (const quint64 id : done)
        finishWaiting(id, true);
}

void WebServer::finishWaiting(quint64 id, bool confirmed)
{
    const auto found = waiting_.find(id);
    if (found == waiting_.end())
        return;
    // The wait leaves the map before it is logged and answered, so a second call with this id
    // returns above.
    const std::unique_ptr<Waiting> waiting = std::move(found->second);
    waiting_.erase(found);
    const Publish& publish = waiting->publish;
    log(switchLogLine(waiting->user, waiting->address, publish, confirmed ? 200 : 504));
    if (!confirmed) {
        http_->answer(
            waiting->requestId,
            errorReply(504, QStringLiteral("board \"%1\" did not confirm %2 within 3 s; "
                                           "the command stands until its bridge "
                                           "carries it out or a newer one replaces it; "
                                           "should the board go offline first, it may be "
                                           "carried out when the board is back, or lost")
                                .arg(publish.boardId, QString::fromLatin1(publish.payload))));
        return;
    }
    const Board* board = fleet_.board(publish.boardId);
    // The answer shows the fleet as it stands with the confirming report applied: the whole board
    // for channel 0, otherwise the one relay, in the language the request was made in.
    const QJsonObject json = publish.channel == 0
                                 ? boardJson(publish.boardId, *board, *waiting->texts)
                                 : relayJson(*board, publish.channel, *waiting->texts);
    http_->answer(waiting->requestId, jsonReply(200, QJsonDocument(json)));
}

} // namespace web
