// SPDX-License-Identifier: MIT
#include "web/host_rule.h"
#include "web/limits.h"
#include "web/request_rules.h"
#include "web/send_queue.h"

#include <QTest>

using web::HostRule;
using web::RequestHead;
using web::SendQueue;

// Makes RequestHead usable as the column type in headAloneIsRefused_data().
Q_DECLARE_METATYPE(RequestHead)
Q_DECLARE_METATYPE(SendQueue::Outcome)

namespace {

// The queue takes shared pointers to constant strings, so one text can wait in several queues
// without being copied, and no holder can change it.
SendQueue::Message message(const std::string& text)
{
    return std::make_shared<const std::string>(text);
}

// A PUT to one relay, where only the fields that the rules look at vary. The version is written as
// two digits: 11 for HTTP/1.1 and 10 for HTTP/1.0.
RequestHead head(const QByteArray& host, std::optional<quint64> length = std::nullopt,
                 int version = 11)
{
    RequestHead head;
    head.method = "PUT";
    head.target = "/api/boards/b1/relays/1";
    head.version = version;
    // A null QByteArray means that there is no Host header at all, while an empty one that is not
    // null would be a header without a value. isEmpty() would mix up the two.
    if (!host.isNull())
        head.host = host;
    head.contentLength = length;
    return head;
}

} // namespace

// The server's own rules, before a request is planned: which Host it
// answers to, what a head alone earns, the connection caps and what waits
// for a slow WebSocket reader.
class TstWebRules : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void hostRule_data();
    void hostRule();
    void headAloneIsRefused_data();
    void headAloneIsRefused();
    void methodsOfAPath_data();
    void methodsOfAPath();
    void browserOpeningAPageAcceptsHtml_data();
    void browserOpeningAPageAcceptsHtml();
    void connectionsAreCappedInAllAndPerAddress();
    void slowReaderGetsTheLatestOfEachThing();
    void slowReaderQueueIsBounded();
    void anyOneMessageFitsAnEmptyQueue();
};

// The address listened on decides which Hosts are accepted: a loopback address, one particular
// address or every address. Names given by the user are added to that, and a name from neither
// source is refused.
void TstWebRules::hostRule_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("allowed");
    const QStringList none;
    const QStringList lan{QStringLiteral("relays.lan")};
    QTest::newRow("loopback: 127.0.0.1 with port")
        << "127.0.0.1" << none << QByteArray("127.0.0.1:8080") << true;
    QTest::newRow("loopback: localhost")
        << "127.0.0.1" << none << QByteArray("localhost:8080") << true;
    // Host names ignore case, and a final dot only marks the name as complete, so this is the same
    // as localhost.
    QTest::newRow("loopback: LOCALHOST. with a final dot")
        << "127.0.0.1" << none << QByteArray("LOCALHOST.:8080") << true;
    QTest::newRow("loopback: [::1]") << "127.0.0.1" << none << QByteArray("[::1]:8080") << true;
    QTest::newRow("loopback ::1: 127.0.0.1")
        << "::1" << none << QByteArray("127.0.0.1:8080") << true;
    // A foreign name can be made to resolve to this machine, so that a browser sends its requests
    // here. The connection looks local then, and only the Host gives it away.
    QTest::newRow("loopback: a rebound name")
        << "127.0.0.1" << none << QByteArray("evil.example:8080") << false;
    // The name must match as a whole; containing localhost is not enough.
    QTest::newRow("loopback: a name ending in localhost")
        << "127.0.0.1" << none << QByteArray("evil.localhost.example") << false;
    QTest::newRow("loopback: another address")
        << "127.0.0.1" << none << QByteArray("192.168.1.9:8080") << false;
    QTest::newRow("loopback: a given name")
        << "127.0.0.1" << lan << QByteArray("Relays.LAN:8080") << true;
    // From here on the Host is malformed: nothing at all, no name before the port, a port that is
    // not a number, and a bracket left open. Each is refused, not read as far as it makes sense.
    QTest::newRow("loopback: empty") << "127.0.0.1" << none << QByteArray("") << false;
    QTest::newRow("loopback: port only") << "127.0.0.1" << none << QByteArray(":8080") << false;
    QTest::newRow("loopback: bad port")
        << "127.0.0.1" << none << QByteArray("localhost:80x") << false;
    QTest::newRow("loopback: unclosed bracket")
        << "127.0.0.1" << none << QByteArray("[::1:8080") << false;
    QTest::newRow("one address: itself")
        << "192.168.1.5" << lan << QByteArray("192.168.1.5:8443") << true;
    // With one address listened on, the loopback names are not accepted: they belong to a server
    // that listens on loopback or on every address.
    QTest::newRow("one address: loopback")
        << "192.168.1.5" << lan << QByteArray("127.0.0.1:8443") << false;
    QTest::newRow("one address: localhost")
        << "192.168.1.5" << lan << QByteArray("localhost:8443") << false;
    QTest::newRow("one address: its name")
        << "192.168.1.5" << lan << QByteArray("relays.lan") << true;
    // Any literal address is accepted, since the machine may have several. A name still has to be
    // localhost or one that was given, as the row for relays.example shows.
    QTest::newRow("every address: any address")
        << "0.0.0.0" << none << QByteArray("10.0.0.7:8443") << true;
    QTest::newRow("every address: localhost")
        << "0.0.0.0" << none << QByteArray("localhost:8443") << true;
    QTest::newRow("every address: a name not given")
        << "0.0.0.0" << lan << QByteArray("relays.example:8443") << false;
    QTest::newRow("every IPv6 address: IPv6")
        << "::" << none << QByteArray("[fd00::7]:8443") << true;
}

void TstWebRules::hostRule()
{
    QFETCH(QString, listen);
    QFETCH(QStringList, names);
    QFETCH(QByteArray, host);
    QFETCH(bool, allowed);
    // The port in the Host is not compared with anything: the rule is built from an address and
    // names alone.
    QCOMPARE(HostRule(QHostAddress(listen), names).allows(host), allowed);
}

// A status of 0 means that the head earns no refusal and the body may be read.
void TstWebRules::headAloneIsRefused_data()
{
    QTest::addColumn<RequestHead>("head");
    QTest::addColumn<int>("status");
    QTest::newRow("a Host it answers to, small body") << head("127.0.0.1:8080", 2) << 0;
    QTest::newRow("rebound name: 421") << head("evil.example:8080", 2) << 421;
    // Two rules apply at once, and the Host is judged first: 421 and not 413.
    QTest::newRow("rebound name and a large body: 421 first")
        << head("evil.example", 100000000) << 421;
    // The declared length is enough, before any byte of the body arrives. The limit itself, 1024,
    // still passes in the next row.
    QTest::newRow("declared body of 1025 bytes: 413") << head("localhost", 1025) << 413;
    QTest::newRow("declared body of 1024 bytes") << head("localhost", 1024) << 0;
    QTest::newRow("Content-Length: 100000000: 413") << head("localhost", 100000000) << 413;
    // HTTP/1.1 requires a Host header and HTTP/1.0 does not, so the same head is refused with 400
    // in one version and passes in the other.
    QTest::newRow("HTTP/1.1 without Host: 400") << head(QByteArray()) << 400;
    QTest::newRow("HTTP/1.0 without Host") << head(QByteArray(), std::nullopt, 10) << 0;
}

void TstWebRules::headAloneIsRefused()
{
    QFETCH(RequestHead, head);
    QFETCH(int, status);
    // QHostAddress::LocalHost is 127.0.0.1. No names are given, so only the loopback Hosts pass.
    const auto refusal = web::refusalBeforeBody(head, HostRule(QHostAddress::LocalHost, {}));
    QCOMPARE(refusal ? refusal->status : 0, status);
    // Whatever is refused before its body is read ends the connection.
    if (refusal && status != 400)
        QVERIFY(refusal->close);
}

// The expected text is a ready list of methods with a comma and a space between them. HEAD goes
// wherever GET does; the relay paths take PUT alone.
void TstWebRules::methodsOfAPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("allow");
    QTest::newRow("the page") << "/" << QByteArray("GET, HEAD");
    QTest::newRow("every board") << "/api/boards" << QByteArray("GET, HEAD");
    QTest::newRow("one board") << "/api/boards/b1" << QByteArray("GET, HEAD, DELETE");
    QTest::newRow("all relays") << "/api/boards/b1/relays" << QByteArray("PUT");
    QTest::newRow("one relay") << "/api/boards/b1/relays/5" << QByteArray("PUT");
}

void TstWebRules::methodsOfAPath()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, allow);
    QCOMPARE(web::allowedMethods(path), allow);
}

void TstWebRules::browserOpeningAPageAcceptsHtml_data()
{
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<bool>("html");
    QTest::newRow("a browser opening the page")
        << QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8") << true;
    QTest::newRow("in capitals, with spaces") << QByteArray("application/json, TEXT/HTML ") << true;
    QTest::newRow("curl, fetch()") << QByteArray("*/*") << false;
    QTest::newRow("JSON") << QByteArray("application/json") << false;
    QTest::newRow("none") << QByteArray() << false;
    // In an Accept header a weight of 0 means "not acceptable", so naming the type this way
    // refuses it. The wildcard after it does not bring it back.
    QTest::newRow("HTML refused with q=0") << QByteArray("text/html;q=0, */*") << false;
    QTest::newRow("a type that starts like it") << QByteArray("text/html5") << false;
}

void TstWebRules::browserOpeningAPageAcceptsHtml()
{
    QFETCH(QByteArray, accept);
    QFETCH(bool, html);
    QCOMPARE(web::acceptsHtml(accept), html);
}

void TstWebRules::connectionsAreCappedInAllAndPerAddress()
{
    // At most 3 connections in all and 2 from one address. The steps below reach first the one cap
    // and then the other.
    web::limits::ConnectionCounter counter(3, 2);
    QVERIFY(counter.tryOpen("10.0.0.1"));
    QVERIFY(counter.tryOpen("10.0.0.1"));
    QVERIFY(!counter.tryOpen("10.0.0.1"));
    QVERIFY(counter.tryOpen("10.0.0.2"));
    QVERIFY(!counter.tryOpen("10.0.0.3"));
    QCOMPARE(counter.total(), 3);
    counter.close("10.0.0.1");
    QCOMPARE(counter.from("10.0.0.1"), 1);
    QVERIFY(counter.tryOpen("10.0.0.3"));
    counter.close("10.0.0.1");
    counter.close("10.0.0.2");
    counter.close("10.0.0.3");
    QCOMPARE(counter.total(), 0);
    QCOMPARE(counter.from("10.0.0.1"), 0);
}

void TstWebRules::slowReaderGetsTheLatestOfEachThing()
{
    SendQueue queue;
    // An empty key marks a message that replaces nothing. A message with a key takes the place of
    // the one waiting under the same key.
    QCOMPARE(queue.push("", message("boards")), SendQueue::Outcome::Queued);
    QCOMPARE(queue.push("state/b1/5", message("5 ON")), SendQueue::Outcome::Queued);
    QCOMPARE(queue.push("names/b1", message("names with 5 ON")), SendQueue::Outcome::Queued);
    // The new text does not take over the old position: it moves behind the names. Left in front,
    // the reader would get "5 OFF" first and then the names with the older ON in them.
    QCOMPARE(queue.push("state/b1/5", message("5 OFF")), SendQueue::Outcome::Replaced);
    QCOMPARE(queue.push("state/b1/6", message("6 ON")), SendQueue::Outcome::Queued);
    // 100,000 changes of one channel wait as one message.
    for (int i = 0; i < 100000; ++i)
        queue.push("state/b1/7", message(i % 2 ? "7 ON" : "7 OFF"));
    // boards, names, and one message each for channels 5, 6 and 7. The last round has i = 99999,
    // which is odd, so "7 ON" is what remains.
    QCOMPARE(queue.size(), std::size_t(5));
    // The order in which each thing last changed: the names (with an old
    // state in them) come before the newer state of channel 5.
    QStringList order;
    // pop() gives an empty result when nothing is left, which ends the loop. After that the byte
    // count must be back at 0, which shows that replaced messages were taken off it as well.
    while (const auto next = queue.pop())
        order << QString::fromStdString(*next);
    QCOMPARE(order, (QStringList{"boards", "names with 5 ON", "5 OFF", "6 ON", "7 ON"}));
    QCOMPARE(queue.bytes(), std::size_t(0));
}

void TstWebRules::slowReaderQueueIsBounded()
{
    // Room for 3 messages and 1000 bytes, so the count is what fills up here.
    SendQueue byCount(3, 1000);
    QCOMPARE(byCount.push("a", message("1")), SendQueue::Outcome::Queued);
    // Two messages with the empty key both stay, so together with "a" they fill the queue.
    QCOMPARE(byCount.push("", message("2")), SendQueue::Outcome::Queued);
    QCOMPARE(byCount.push("", message("3")), SendQueue::Outcome::Queued);
    QCOMPARE(byCount.push("", message("4")), SendQueue::Outcome::Overflow);
    // A replacement needs no more room.
    QCOMPARE(byCount.push("a", message("5")), SendQueue::Outcome::Replaced);
    QCOMPARE(byCount.size(), std::size_t(3));

    // Here the bytes fill up: 6 + 5 = 11 is over 10, although the count is far from its limit. The
    // refused message leaves the byte count at 6.
    SendQueue byBytes(100, 10);
    QCOMPARE(byBytes.push("", message("123456")), SendQueue::Outcome::Queued);
    QCOMPARE(byBytes.push("", message("12345")), SendQueue::Outcome::Overflow);
    QCOMPARE(byBytes.bytes(), std::size_t(6));
}

void TstWebRules::anyOneMessageFitsAnEmptyQueue()
{
    SendQueue queue(2, 10);
    // 1000 bytes go into a queue for 10 because it is empty; otherwise a message longer than the
    // limit could never be sent. The next one overflows although a second message would fit by
    // count.
    QCOMPARE(queue.push("", message(std::string(1000, 'x'))), SendQueue::Outcome::Queued);
    QCOMPARE(queue.push("", message("1")), SendQueue::Outcome::Overflow);
}

QTEST_GUILESS_MAIN(TstWebRules)
#include "tst_web_rules.moc"
