// SPDX-License-Identifier: MIT
// The page holds no state of its own: it draws what the server sends over
// the WebSocket (everything on connecting, then each change), and a click
// only asks the server; the switch moves when the board's state comes back.

const texts = JSON.parse(document.getElementById("texts").textContent);
const main = document.getElementById("boards");
const link = document.getElementById("link");
const cards = new Map();
// Every card's id in order, to place a new board without sorting them all.
const order = [];
// "No boards yet", while it shows.
let emptyNote = null;
// Where relay-web's link to the broker stands, and whether the page's own
// WebSocket is open: the header tells both.
let broker = { connected: true };
// The topic prefix relay-web reads the boards under.
let prefix = "";
let live = false;

const say = (key, ...values) =>
  values.reduce((text, value, i) => text.replace(`%${i + 1}`, value), texts[key]);

function element(tag, properties = {}, ...children) {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

function showRelay(card, relay) {
  const button = card.switches[relay.channel - 1];
  const known = relay.state !== null;
  button.setAttribute("aria-checked", String(relay.state === "ON"));
  button.dataset.state = known ? relay.state.toLowerCase() : "unknown";
  button.setAttribute("aria-label", `${card.id} ${relay.channel} ${relay.name}`);
  const rules = [relay.pulse ? say("pulseRule", relay.pulse) : "",
    card.partners[relay.channel - 1] ? say("interlockedWith", card.partners[relay.channel - 1]) : ""];
  button.title = [`${relay.name}: ${say(known ? (relay.state === "ON" ? "on" : "off") : "unknown")}`,
    ...rules].filter(Boolean).join("; ");
  card.pulseEnds[relay.channel - 1] =
    relay.state === "ON" && relay.pulseEnds ? Date.parse(relay.pulseEnds) : null;
  showPulse(card, relay.channel);
  button.querySelector(".name").textContent = relay.name;
  // Touch has no tooltip: narrow screens show this in words.
  button.querySelector(".state").textContent = known ? "" : say("unknown");
  if (card.unconfirmed === relay.channel && known) {
    card.unconfirmed = null;
    card.problem.textContent = "";
  }
}

// A time of today as a clock shows it, of another day with its date.
function when(iso) {
  const time = new Date(iso);
  return time.toDateString() === new Date().toDateString() ? time.toLocaleTimeString()
    : time.toLocaleString();
}

// online is null while relay-web cannot reach the broker: nobody knows.
// An offline board says since when (offlineSinceBefore: it went before
// relay-web heard of it).
// A running pulse's time left, on its switch.
function showPulse(card, channel) {
  const ends = card.pulseEnds[channel - 1];
  card.switches[channel - 1].querySelector(".pulse").textContent =
    ends ? say("offIn", Math.max(0, Math.ceil((ends - Date.now()) / 1000))) : "";
}

setInterval(() => {
  for (const card of cards.values())
    card.pulseEnds.forEach((ends, index) => ends && showPulse(card, index + 1));
}, 1000);

// Interlocked channels stand side by side, in the place of their lowest.
function arrange(card, groups = []) {
  const order = [];
  for (let channel = 1; channel <= card.items.length; ++channel) {
    if (order.includes(channel)) continue;
    const group = groups.find((members) => members.includes(channel)) ?? [channel];
    order.push(...[...group].sort((a, b) => a - b).filter((member) => !order.includes(member)));
  }
  card.list.append(...order.map((channel) => card.items[channel - 1]));
  card.partners = card.items.map((item, index) => {
    const group = groups.find((members) => members.includes(index + 1));
    item.dataset.interlocked = String(Boolean(group));
    return group ? group.filter((member) => member !== index + 1).join(", ") : "";
  });
}

function showOnline(card, online, board = {}) {
  card.section.dataset.online = online === null ? "unknown" : String(online);
  card.availability.textContent = online === false && board.offlineSince
    ? say(board.offlineSinceBefore ? "offlineSinceBefore" : "offlineSince", when(board.offlineSince))
    : say(online === null ? "unknown" : online ? "online" : "offline");
  for (const button of [...card.switches, ...card.actions]) button.disabled = online !== true;
  // Only a board whose bridge has stopped can be retired.
  card.retire.hidden = online !== false;
  // A board that goes while a command waits: not switched, for now. Its
  // bridge may still carry the command out when it is back, so the words go
  // then, and the switches show what the board has.
  if (card.unconfirmed != null && online === false) {
    card.problem.textContent = card.unconfirmed
      ? say("notSwitched", card.unconfirmed, say("status409"))
      : say("allNotSwitched", say("status409"));
    card.unconfirmed = null;
    card.wentAway = true;
  } else if (card.wentAway && online === true) {
    card.problem.textContent = "";
    card.wentAway = false;
  }
}

function showLink() {
  if (!live) return;
  link.textContent = broker.connected ? say("connected")
    : say("brokerDown", broker.broker,
      broker.nextAttempt ? new Date(broker.nextAttempt).toLocaleTimeString() : "…");
  link.dataset.broker = broker.connected ? "connected" : "down";
}

function showBroker(status) {
  broker = status;
  showLink();
}

function showReceived(card, entries) {
  card.receivedList.replaceChildren(
    ...entries.map((entry) =>
      element("li", {}, element("time", { dateTime: entry.time,
        textContent: new Date(entry.time).toLocaleTimeString() }), " ", entry.text)));
  card.receivedEmpty.hidden = entries.length > 0;
  card.received = entries;
}

// Asks the server to switch one channel, or all sixteen when channel is
// null; what went wrong is said under the board.
async function ask(card, button, channel, wanted) {
  const path = `/api/boards/${encodeURIComponent(card.id)}/relays${channel ? `/${channel}` : ""}`;
  const failed = (reason) => channel ? say("notSwitched", channel, reason) : say("allNotSwitched", reason);
  card.problem.textContent = "";
  card.unconfirmed = null;
  card.wentAway = false;
  button.setAttribute("aria-busy", "true");
  try {
    const answer = await fetch(path,
      { method: "PUT", headers: { "Content-Type": "text/plain" }, body: wanted });
    if (answer.status === 504) {
      // The wish stands: the message goes when the channel's state comes
      // (0: all sixteen, whose message stays until the next command).
      card.unconfirmed = channel ?? 0;
      card.problem.textContent = channel ? say("notYetSwitched", channel) : say("allNotYetSwitched");
    } else if (!answer.ok) {
      const reason = answer.status === 409 ? say("status409") : say("statusOther", answer.status);
      card.problem.textContent = failed(reason);
    }
  } catch {
    card.problem.textContent = failed(say("statusNetwork"));
  } finally {
    button.removeAttribute("aria-busy");
  }
}

function flip(card, channel) {
  const button = card.switches[channel - 1];
  ask(card, button, channel, button.getAttribute("aria-checked") === "true" ? "OFF" : "ON");
}

function makeCard(board) {
  const heading = element("span", { textContent: board.id, id: `board-${board.id}` });
  const availability = element("span", { className: "availability" });
  const section = element("section", {}, element("h2", {}, heading, availability));
  section.setAttribute("aria-labelledby", heading.id);
  const card = { id: board.id, section, availability, switches: [], items: [] };
  const list = element("ul", { className: "switches" });
  list.setAttribute("aria-label", say("channels", board.id));
  // As many switches as the server says the board has channels.
  for (let channel = 1; channel <= board.relays.length; ++channel) {
    const button = element("button", { type: "button" },
      element("span", { className: "track" }),
      element("span", { className: "label" },
        element("span", { className: "number", textContent: `${channel} ` }),
        element("span", { className: "name" }),
        element("span", { className: "state" }),
        element("span", { className: "pulse" })));
    button.setAttribute("role", "switch");
    button.addEventListener("click", () => flip(card, channel));
    card.switches.push(button);
    card.items.push(element("li", {}, button));
  }
  list.append(...card.items);
  card.list = list;
  card.partners = card.items.map(() => "");
  card.pulseEnds = card.items.map(() => null);
  // All off at once; all on only after a yes, since it may start every load at once.
  const allOff = element("button", { type: "button", textContent: say("allOff") });
  allOff.addEventListener("click", () => ask(card, allOff, null, "OFF"));
  const allOn = element("button", { type: "button", textContent: say("allOn") });
  allOn.addEventListener("click", () => {
    if (window.confirm(say("confirmAllOn", card.id, card.items.length))) ask(card, allOn, null, "ON");
  });
  card.actions = [allOff, allOn];
  card.retire = element("button", { type: "button", textContent: say("retire") });
  card.retire.addEventListener("click", () => retire(card));
  card.problem = element("p", { className: "problem" });
  card.problem.setAttribute("role", "alert");
  card.receivedList = element("ol");
  card.receivedEmpty = element("p", { textContent: say("nothingReceived") });
  section.append(list, element("p", { className: "actions" }, allOff, allOn, card.retire), card.problem,
    element("details", {}, element("summary", { textContent: say("received") }),
      card.receivedEmpty, card.receivedList));
  return card;
}

// Where id goes among the ordered ids: the first place whose id is larger.
function placeOf(id) {
  let low = 0;
  let high = order.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (order[middle] < id) low = middle + 1;
    else high = middle;
  }
  return low;
}

function showBoard(board) {
  let card = cards.get(board.id);
  if (!card) {
    card = makeCard(board);
    cards.set(board.id, card);
    const place = placeOf(board.id);
    const after = order[place];
    order.splice(place, 0, board.id);
    main.insertBefore(card.section, after === undefined ? null : cards.get(after).section);
  }
  arrange(card, board.interlock);
  for (const relay of board.relays) showRelay(card, relay);
  showOnline(card, board.online, board);
  showReceived(card, board.received);
  emptyNote?.remove();
  emptyNote = null;
}

// The page without boards says where it listens, so that a wrong broker or
// prefix shows.
function showEmpty() {
  emptyNote = element("p", { className: "empty", textContent: say("noBoards", prefix, broker.broker) });
  main.append(emptyNote);
}

function showBoards(boards) {
  cards.clear();
  order.length = 0;
  main.replaceChildren();
  for (const board of boards) showBoard(board);
  if (boards.length === 0) showEmpty();
  main.setAttribute("aria-busy", "false");
}

// A board gone for good: its retained messages are cleared on the broker.
async function retire(card) {
  if (!window.confirm(say("confirmRetire", card.id))) return;
  card.problem.textContent = "";
  try {
    const answer = await fetch(`/api/boards/${encodeURIComponent(card.id)}`, { method: "DELETE" });
    if (!answer.ok) card.problem.textContent = say("notRetired", say("statusOther", answer.status));
  } catch {
    card.problem.textContent = say("notRetired", say("statusNetwork"));
  }
}

function apply(message) {
  if (message.type === "boards") {
    prefix = message.prefix;
    showBroker(message.broker);
    return showBoards(message.boards);
  }
  if (message.type === "broker") return showBroker(message.broker);
  if (message.type === "board") return showBoard(message.board);
  const card = cards.get(message.id);
  if (!card) return;
  if (message.type === "gone") {
    card.section.remove();
    cards.delete(message.id);
    // Out of the order too, or a later board would be placed before a card that is gone.
    order.splice(placeOf(message.id), 1);
    if (cards.size === 0) showEmpty();
    return;
  }
  if (message.type === "online") showOnline(card, message.online, message);
  else if (message.type === "state") showRelay(card, message.relay);
  else if (message.type === "names") {
    arrange(card, message.interlock);
    message.relays.forEach((relay) => showRelay(card, relay));
  }
  else if (message.type === "received") showReceived(card, [...card.received, message.entry].slice(-10));
}

// A lost connection is tried again after 1 s, then 2, 4, ... up to 30 s.
let pause = 1000;

function connect() {
  link.textContent = say("connecting");
  const socket = new WebSocket(`${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/api/events`);
  socket.addEventListener("open", () => {
    pause = 1000;
    live = true;
    showLink();
  });
  socket.addEventListener("message", (event) => apply(JSON.parse(event.data)));
  socket.addEventListener("close", () => {
    live = false;
    delete link.dataset.broker;
    for (const card of cards.values()) for (const button of card.switches) button.disabled = true;
    link.textContent = say("reconnecting", Math.round(pause / 1000));
    setTimeout(connect, pause);
    pause = Math.min(pause * 2, 30000);
  });
}

// What the three looks of a switch mean, once for the page.
function showLegend() {
  const sample = (state) => {
    const track = element("span", { className: "track" });
    track.dataset.state = state;
    track.setAttribute("aria-hidden", "true");
    return track;
  };
  const legend = element("p", { className: "legend" },
    sample("on"), ` ${say("on")} `, sample("off"), ` ${say("off")} `,
    sample("unknown"), ` ${say("legendUnknown")}`);
  link.parentElement.after(legend);
}

showLegend();
connect();
