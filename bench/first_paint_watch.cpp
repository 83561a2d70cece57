// SPDX-License-Identifier: MIT
#include "first_paint_watch.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/uio.h>

namespace {

// The few DAMAGE requests needed, sent through libxcb's generic request path: the system
// carries libxcb's headers but not those of its damage binding.
xcb_extension_t damageExtension = {"DAMAGE", 0};

// DAMAGE minor opcodes; the last constant is a report level, which makes the server send an event
// per drawing operation, so no damage has to be subtracted to keep reports coming.
constexpr std::uint8_t kQueryVersion = 0;
constexpr std::uint8_t kCreate = 1;
constexpr std::uint8_t kReportRawRectangles = 0;

// Laid out byte for byte as sent: 1+1+2+4+4 = 12 bytes. The first three fields stay zero because
// libxcb fills them in.
struct QueryVersionRequest
{
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint32_t clientMajor;
    std::uint32_t clientMinor;
};

struct CreateRequest
{
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint32_t damage;
    std::uint32_t drawable;
    std::uint8_t level;
    std::uint8_t pad[3];
};

// Only the leading bytes of the 32-byte event, as far as the drawable.
struct NotifyEvent
{
    std::uint8_t responseType;
    std::uint8_t level;
    std::uint16_t sequence;
    std::uint32_t drawable;
};

// Returns the sequence number, which the caller needs to fetch a reply.
template <typename Request>
unsigned sendDamageRequest(xcb_connection_t* c, Request& request, std::uint8_t opcode,
                           bool hasReply)
{
    // Request lengths are counted in four-byte units; the two used here are 12 and 16 bytes.
    static_assert(sizeof(Request) % 4 == 0);
    // libxcb writes the request header itself and needs two spare parts before ours.
    iovec parts[3] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const std::uint8_t isVoid = hasReply ? 0 : 1;
    xcb_protocol_request_t info{1, &damageExtension, opcode, isVoid};
    return xcb_send_request(c, hasReply ? XCB_REQUEST_CHECKED : 0, parts + 2, &info);
}

} // namespace

FirstPaintWatch::FirstPaintWatch(const char* display)
{
    // A failed connect still returns an object, never null, and it must be disconnected too.
    xcb_connection_t* c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    // This reply belongs to the connection's cache and must not be freed, unlike the others here.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &damageExtension);
    if (!damage || !damage->present) {
        xcb_disconnect(c);
        return;
    }
    // Extension event codes are assigned by the server, so this one is known only at run time.
    damageEvent_ = damage->first_event;
    // The server ignores every other damage request until the client has said its version.
    QueryVersionRequest version{0, 0, 0, 1, 1};
    std::free(xcb_wait_for_reply(c, sendDamageRequest(c, version, kQueryVersion, true), nullptr));

    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Reports creation and mapping of the root's direct children, the top-level windows.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    pidAtom_ = atom ? atom->atom : 0;
    std::free(atom);
    xcb_flush(c);
    // Set last, so each early return above leaves isConnected() false.
    connection_ = c;
}

FirstPaintWatch::~FirstPaintWatch()
{
    if (connection_)
        xcb_disconnect(connection_);
}

// mapped_ may keep an old value: it is read only once window_ is set again.
void FirstPaintWatch::startWatching(pid_t pid)
{
    pid_ = pid;
    window_ = 0;
}

void FirstPaintWatch::createDamage(unsigned window)
{
    CreateRequest create{0, 0, 0, xcb_generate_id(connection_), window, kReportRawRectangles, {}};
    // No reply is awaited. If the window is already gone, the error arrives as an event of type 0,
    // which handleEvents frees and ignores.
    sendDamageRequest(connection_, create, kCreate, false);
    xcb_flush(connection_);
}

pid_t FirstPaintWatch::windowPid(unsigned window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    pid_t pid = 0;
    // A window without the property gives length 0 and so pid 0, which matches no spawned child.
    if (reply && xcb_get_property_value_length(reply) == 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply), 4);
        pid = static_cast<pid_t>(value);
    }
    std::free(reply);
    return pid;
}

// Empties the queue even after the paint is found, keeping the first report. Damage that precedes
// the map is skipped, since window_ is still 0.
std::optional<FirstPaintWatch::Seen> FirstPaintWatch::handleEvents()
{
    std::optional<Seen> seen;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const auto now = Clock::now();
        // The top bit only marks events sent by another client.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            // Before the program can map and paint it, so no pixel goes unseen.
            if (created->parent == root_)
                createDamage(created->window);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!window_ && mapped->event == root_ && windowPid(mapped->window) == pid_) {
                window_ = mapped->window;
                mapped_ = now;
            }
        } else if (type == damageEvent_) {
            const auto* damage = reinterpret_cast<NotifyEvent*>(event);
            if (!seen && window_ && damage->drawable == window_)
                seen = Seen{mapped_, now};
        }
        std::free(event);
    }
    return seen;
}

void FirstPaintWatch::waitForEvents(Clock::time_point deadline)
{
    // Short naps so that a program that exits without a window is noticed soon.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd pfd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    // With 250 ms left it sleeps at most 10; past the deadline it gets 0, as a negative timeout
    // would block without limit.
    poll(&pfd, 1, static_cast<int>(std::clamp<long long>(left, 0, 10)));
}
