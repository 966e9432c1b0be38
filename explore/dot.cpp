// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's picture, planned here and laid out by dot.
//
// dot reads a graph best when every arrow runs one way along its ranks, so
// the plan puts the states in an order along their mode's row (fewer digits
// first, then fewer countdowns counting) and writes each arrow from the
// earlier state to the later, its arrowheads where the steps lead. Ranks then
// grow along every arrow: a two-way arrow's steps rightwards are the ones
// from its left end, and no arrow lies within one rank, where dot places
// labels badly.
//
// A countdown that a pair of events starts and stops in every state alike
// (the door and the auto-lock) splits a mode into two rows, one above the
// other, each state beside its twin; the rows' label says what joins them,
// once, in place of an arrow a pair.
#include "explore/dot.h"

#include "explore/machine.h"
#include "timers/timers.h"

#include <algorithm>
#include <bitset>
#include <map>

namespace {

// ---------------------------------------------------------------------------
// The plan
// ---------------------------------------------------------------------------

// An arrow's words: on each side at most so many lines of text ("and N
// more" says the rest), each at most so wide where it can be broken.
constexpr int kMostLines = 5;
// Measured in bytes of the plain text, before escaping, so an entity counts as the one character
// it stands for.
constexpr std::size_t kWidest = 28;

// One mode's states and what its label says. The nodes are indices into the machine's nodes, in
// rising order, which WhereKept relies on when it compares lists. The ways in and out of the split
// are copies, but `entered` points into the machine's edges.
struct Group {
    bool setup;
    std::vector<int> nodes;
    int split = -1;               // the countdown of the two rows, or -1
    std::vector<MachineWay> into; // from a state to its twin with the countdown counting
    std::vector<MachineWay> out;  // and back
    int heldCountdown = -1;       // counts exactly while digits are held: the key says so
    // The ways of the one arrow from another mode, said in the mode's label:
    // between the modes dot has no room for them.
    const std::vector<MachineWay>* entered = nullptr;
    // An index into the plan's groups, not a node; it has a meaning only while `entered` is set.
    int enteredFrom = -1;
};

// What becomes one line of DOT. At least one of the two sides is set, and both for a two-way
// arrow; an arrow between the modes has exactly one. The tail is the state dot ranks first,
// whichever way the steps lead.
struct Arrow {
    int tail;
    int head;
    const std::vector<MachineWay>* forth = nullptr; // tail to head
    const std::vector<MachineWay>* back = nullptr;  // head to tail
    bool sideways = false; // between the modes, where ranks say nothing of the sides
    bool told = false;     // its ways are in its mode's label
};

// Holds pointers to the machine, and to the ways inside its edges, so the machine must outlive the
// plan and its edges must not be moved or changed meanwhile.
struct Plan {
    const Machine* machine = nullptr;
    std::vector<Group> groups;
    std::vector<int> groupOf;                          // by node
    std::vector<int> twin;                             // by node: in the other row, or -1
    // Twins share a place, so a place is unique within a row but not within a split mode.
    std::vector<int> place;                            // by node: along its row, from 0
    std::vector<const std::vector<MachineWay>*> stays; // by node: its self-loop's ways
    std::vector<Arrow> arrows;
    bool shareRanks = false; // the modes' rows begin at the same rank
};

// The countdown must be 0 or more, as a shift by -1 is undefined. Callers test `split` and
// `heldCountdown` for -1 before they come here.
unsigned Bit(int countdown) {
    return 1u << countdown;
}

// The bitset keeps just the lowest CountdownCount bits, so higher bits left in a mask are not
// counted.
int Population(unsigned bits) {
    return static_cast<int>(std::bitset<CountdownCount>(bits).count());
}

using EdgeIndex = std::map<std::pair<int, int>, const MachineEdge*>;

// Null means that no step leads from one state to the other. The pointer is into the machine's
// edge, not a copy.
const std::vector<MachineWay>* WaysOf(const EdgeIndex& index, int from, int to) {
    auto at = index.find({from, to});
    return at == index.end() ? nullptr : &at->second->ways;
}

// Two missing edges count as the same, which lets Split accept a countdown with no way back as
// long as no pair has one. Order matters: the same ways listed in another order are not the same.
bool SameWays(const std::vector<MachineWay>* a, const std::vector<MachineWay>* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                      [](const MachineWay& x, const MachineWay& y) {
                          return x.input == y.input && x.lines == y.lines;
                      });
}

// The countdown that counts exactly while digits are held, in every state.
int HeldCountdown(const Machine& machine, const Group& group) {
    for (int c = 0; c < CountdownCount; ++c) {
        // Must hold both ways: a state with digits and the countdown idle rules it out, and so
        // does a state with no digits and the countdown counting.
        bool always = std::all_of(group.nodes.begin(), group.nodes.end(), [&](int n) {
            const MachineNode& node = machine.nodes[static_cast<std::size_t>(n)];
            return ((node.counting & Bit(c)) != 0) == (node.held > 0);
        });
        // Without this, a mode where no state holds a digit would pick any countdown that stays
        // idle throughout, since idle and no digits agree in every state.
        bool ever = std::any_of(group.nodes.begin(), group.nodes.end(), [&](int n) {
            return machine.nodes[static_cast<std::size_t>(n)].held > 0;
        });
        if (always && ever) {
            return c;
        }
    }
    return -1;
}

// Splits the group in two rows by a countdown whose start and stop join
// every state to its twin alike; the twins, by node, or false.
bool Split(const Machine& machine, const EdgeIndex& index, Group& group, std::vector<int>& twin) {
    // With fewer than four states a row would hold a single state, and two boxes would say no more
    // than an arrow. The group then keeps split at -1 and the twins stay as they were.
    if (group.nodes.size() < 4) {
        return false;
    }
    // Finds a state by its digits, countdowns and view. The mode is not in the key because the map
    // holds one group's states only. Two states alike in all three would share an entry, and the
    // later would win.
    std::map<std::tuple<int, unsigned, std::string>, int> nodeOf;
    for (int n : group.nodes) {
        const MachineNode& node = machine.nodes[static_cast<std::size_t>(n)];
        nodeOf[{node.held, node.counting, node.view}] = n;
    }
    for (int c = 0; c < CountdownCount; ++c) {
        // Flipping this countdown would ask for a state that counts without digits or holds digits
        // without counting, which HeldCountdown has just ruled out.
        if (c == group.heldCountdown) {
            continue;
        }
        const std::vector<MachineWay>* into = nullptr;
        const std::vector<MachineWay>* out = nullptr;
        bool alike = true;
        // Worked on as a copy, so that a countdown that fails halfway leaves no false twins
        // behind. It starts from the twins so far, which keeps those of the group split before.
        std::vector<int> found = twin;
        for (int n : group.nodes) {
            const MachineNode& node = machine.nodes[static_cast<std::size_t>(n)];
            // The exclusive or flips this one countdown: with countdowns 0 and 2 counting (binary
            // 101), trying countdown 1 looks for 111. A single state without such a twin ends the
            // attempt.
            auto other = nodeOf.find({node.held, node.counting ^ Bit(c), node.view});
            if (other == nodeOf.end()) {
                alike = false;
                break;
            }
            found[static_cast<std::size_t>(n)] = other->second;
            // A counting state has its twin recorded above, but its ways are compared from the
            // idle side, so each pair is compared once.
            if ((node.counting & Bit(c)) != 0) {
                continue;
            }
            const std::vector<MachineWay>* in = WaysOf(index, n, other->second);
            const std::vector<MachineWay>* back = WaysOf(index, other->second, n);
            // The first idle state with a step to its twin sets the pattern that the other pairs
            // must match.
            if (into == nullptr && in != nullptr) {
                into = in;
                out = back;
            }
            // A pair without a step into counting fails the countdown for good. A missing step
            // back fails it only where the first pair has one.
            alike = alike && in != nullptr && SameWays(in, into) && SameWays(back, out);
        }
        // The first countdown to pass, in index order, becomes the split; later ones are not
        // tried. Only here are the group and the twins changed.
        if (alike && into != nullptr) {
            group.split = c;
            group.into = *into;
            // No way back becomes an empty list, which the row's label reads as nothing to say
            // about leading back.
            group.out = out != nullptr ? *out : std::vector<MachineWay>{};
            twin = found;
            return true;
        }
    }
    return false;
}

// Goes in steps that need each other's results: the states by mode, then each mode's split and
// places, then whether the modes share a first rank, then the arrows, whose direction depends on
// the places and on that choice, and last the arrows told in a mode's label. Moving one step ahead
// of another would read values still at their defaults.
Plan PlanOf(const Machine& machine) {
    Plan plan;
    plan.machine = &machine;
    const std::size_t count = machine.nodes.size();
    plan.groupOf.assign(count, 0);
    plan.twin.assign(count, -1);
    plan.place.assign(count, 0);
    plan.stays.assign(count, nullptr);
    // Setup comes first, so with both modes present it is group 0 and normal is group 1. A mode
    // with no states gets no group.
    for (bool setup : {true, false}) {
        Group group;
        group.setup = setup;
        for (std::size_t n = 0; n < count; ++n) {
            if (machine.nodes[n].setup == setup) {
                // The group is not in the plan yet, but the present size is the index it will get
                // when it is added below.
                plan.groupOf[n] = static_cast<int>(plan.groups.size());
                group.nodes.push_back(static_cast<int>(n));
            }
        }
        if (!group.nodes.empty()) {
            plan.groups.push_back(group);
        }
    }
    EdgeIndex index;
    for (const MachineEdge& edge : machine.edges) {
        index[{edge.from, edge.to}] = &edge;
        // A step that keeps its state is no arrow in the picture. It is set aside here for KeptOf,
        // which puts it in the key or in the state's own label.
        if (edge.from == edge.to) {
            plan.stays[static_cast<std::size_t>(edge.from)] = &edge.ways;
        }
    }
    for (Group& group : plan.groups) {
        // Has to come before Split, which passes over the countdown found here.
        group.heldCountdown = HeldCountdown(machine, group);
        Split(machine, index, group, plan.twin);
        // Along the row: fewer digits first, then fewer countdowns counting,
        // then as the search found them. A twin takes its place beside.
        std::vector<int> row;
        for (int n : group.nodes) {
            const MachineNode& node = machine.nodes[static_cast<std::size_t>(n)];
            // In a split mode only the idle states are sorted; their counting twins are given
            // places from them afterwards.
            if (group.split < 0 || (node.counting & Bit(group.split)) == 0) {
                row.push_back(n);
            }
        }
        unsigned mask = group.split < 0 ? ~0u : ~Bit(group.split);
        // Digits weigh more than countdowns: a state with no digits and two countdowns counting
        // comes before one with one digit and none counting. States equal in both keep the order
        // of their node numbers, so the same machine gives the same picture.
        std::stable_sort(row.begin(), row.end(), [&](int a, int b) {
            const MachineNode& x = machine.nodes[static_cast<std::size_t>(a)];
            const MachineNode& y = machine.nodes[static_cast<std::size_t>(b)];
            return std::make_pair(x.held, Population(x.counting & mask)) <
                   std::make_pair(y.held, Population(y.counting & mask));
        });
        for (std::size_t at = 0; at < row.size(); ++at) {
            plan.place[static_cast<std::size_t>(row[at])] = static_cast<int>(at);
            int other = plan.twin[static_cast<std::size_t>(row[at])];
            if (other >= 0) {
                plan.place[static_cast<std::size_t>(other)] = static_cast<int>(at);
            }
        }
    }
    // The modes' rows begin at one rank, one above the other, unless an
    // arrow joins their first states.
    auto first = [&](int n) { return plan.place[static_cast<std::size_t>(n)] == 0; };
    plan.shareRanks = plan.groups.size() > 1;
    // Sharing the rank would put such an arrow inside one rank. Place 0 includes the counting twin
    // of a split mode's first state, so an arrow from either twin counts.
    for (const MachineEdge& edge : machine.edges) {
        if (plan.groupOf[static_cast<std::size_t>(edge.from)] !=
                plan.groupOf[static_cast<std::size_t>(edge.to)] &&
            first(edge.from) && first(edge.to)) {
            plan.shareRanks = false;
        }
    }
    // Each pair once: from the earlier state to the later. Between the modes
    // the later mode's state comes first where the rows share their ranks,
    // and each way is an arrow of its own.
    std::map<std::pair<int, int>, Arrow> arrows;
    for (const MachineEdge& edge : machine.edges) {
        int from = edge.from;
        int to = edge.to;
        // Twins are passed over because their rows' labels tell the steps between them. This also
        // removes the only pairs within a mode that share a place, so the comparison of places
        // below has no ties.
        if (from == to || plan.twin[static_cast<std::size_t>(from)] == to) {
            continue;
        }
        int groupFrom = plan.groupOf[static_cast<std::size_t>(from)];
        int groupTo = plan.groupOf[static_cast<std::size_t>(to)];
        if (groupFrom != groupTo) {
            // From setup (group 0) to normal (group 1) with shared ranks, this is false: the
            // normal state becomes the tail, the setup state the head, and the ways go to `back`,
            // so the arrowhead still points at normal. Without shared ranks the arrow simply runs
            // forward from setup.
            bool forth = (groupFrom < groupTo) != plan.shareRanks;
            Arrow arrow{forth ? from : to, forth ? to : from};
            (forth ? arrow.forth : arrow.back) = &edge.ways;
            arrow.sideways = true;
            // Keyed by direction, so a step each way between the same two states gives two arrows.
            // Keys cannot clash with those below, whose two states lie in one mode.
            arrows[{from, to}] = arrow;
            continue;
        }
        bool forth =
            plan.place[static_cast<std::size_t>(from)] < plan.place[static_cast<std::size_t>(to)];
        int tail = forth ? from : to;
        int head = forth ? to : from;
        // The first edge of a pair creates the arrow and the reverse edge finds it again, since
        // both work out the same tail and head. With state 7 placed before state 3, edge 7 to 3
        // makes an arrow from 7 to 3 and fills `forth`; edge 3 to 7 then has the same key, 3 and
        // 7, and fills `back`.
        Arrow& arrow =
            arrows.try_emplace({std::min(from, to), std::max(from, to)}, Arrow{tail, head})
                .first->second;
        (forth ? arrow.forth : arrow.back) = &edge.ways;
    }
    // Taken in the map's order, by node numbers, so the arrows do not depend on the order of the
    // machine's edges.
    for (const auto& [pair, arrow] : arrows) {
        plan.arrows.push_back(arrow);
    }
    for (std::size_t g = 0; g < plan.groups.size(); ++g) {
        std::vector<Arrow*> into;
        for (Arrow& arrow : plan.arrows) {
            // The state the steps really lead to. An arrow between the modes has one side set, and
            // where that is `back` the steps end at the tail.
            int to = arrow.forth != nullptr ? arrow.head : arrow.tail;
            if (arrow.sideways &&
                plan.groupOf[static_cast<std::size_t>(to)] == static_cast<int>(g)) {
                into.push_back(&arrow);
            }
        }
        // The label has words for one arrow only. With two or more arriving, each keeps its own
        // label, because the mode's label could not say which state each one leaves.
        if (into.size() == 1) {
            Arrow& arrow = *into[0];
            arrow.told = true;
            plan.groups[g].entered = arrow.forth != nullptr ? arrow.forth : arrow.back;
            plan.groups[g].enteredFrom = plan.groupOf[static_cast<std::size_t>(
                arrow.forth != nullptr ? arrow.tail : arrow.head)];
        }
    }
    return plan;
}

// ---------------------------------------------------------------------------
// Words
// ---------------------------------------------------------------------------

// For an HTML-like label.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\n':
            escaped += "<br/>";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// For a quoted DOT string.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string Way(const MachineWay& way) {
    return way.lines.empty() ? way.input : way.input + " / " + way.lines;
}

// "key + right digit" and "key + wrong digit" are both "key + digit".
std::string AnyDigit(const std::string& input) {
    // Compared on a copy, so EntriesOf can still fall back on the exact input.
    std::string merged = input;
    for (InputWord word : {WordRightDigit, WordWrongDigit}) {
        const std::string text = InputWordOf(word).text;
        // The search goes on from where the replacement begins, so the word for any digit must not
        // itself contain the word being replaced, or the loop would not end.
        for (std::size_t at = merged.find(text); at != std::string::npos;
             at = merged.find(text, at)) {
            merged.replace(at, text.size(), InputWordOf(WordDigit).text);
        }
    }
    return merged;
}

// The ways with the same lines, as one entry: the inputs, a right and a
// wrong digit said as a digit.
struct Entry {
    std::vector<std::string> inputs;
    std::string lines;
};

// Groups the ways by the lines they write, in the order first met, then shortens each group's
// inputs. Ways that write nothing form a group of their own, with empty lines.
std::vector<Entry> EntriesOf(const std::vector<MachineWay>& ways) {
    std::vector<Entry> entries;
    for (const MachineWay& way : ways) {
        auto at = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& entry) { return entry.lines == way.lines; });
        if (at == entries.end()) {
            entries.push_back({{}, way.lines});
            // Adding an entry may move the whole vector, so the iterator is taken afresh.
            at = entries.end() - 1;
        }
        at->inputs.push_back(way.input);
    }
    for (Entry& entry : entries) {
        std::vector<std::string> said;
        for (const std::string& input : entry.inputs) {
            std::string any = AnyDigit(input);
            // A digit is generalised only if its counterpart is in the same entry, that is, writes
            // the same lines. The count includes the input itself, hence more than 1. A right
            // digit that writes other lines than a wrong one keeps its exact word.
            bool both = any != input && std::count_if(entry.inputs.begin(), entry.inputs.end(),
                                                      [&](const std::string& other) {
                                                          return AnyDigit(other) == any;
                                                      }) > 1;
            std::string word = both ? any : input;
            // Once both digits are said alike, the second is dropped here, and the merged word
            // stands where the first of them stood.
            if (std::find(said.begin(), said.end(), word) == said.end()) {
                said.push_back(word);
            }
        }
        entry.inputs = said;
    }
    return entries;
}

// The ", " and " / " used here are what NoteWords splits at, so a change to either has to be made
// in both.
std::string EntryText(const std::vector<std::string>& inputs, const std::string& lines) {
    std::string text;
    for (const std::string& input : inputs) {
        text += (text.empty() ? "" : ", ") + input;
    }
    return lines.empty() ? text : text + " / " + lines;
}

// "right digit, wrong digit / light on" said as "digit / light on": the ways
// as a short list, an entry for each lines written.
std::vector<std::string> Entries(const std::vector<MachineWay>& ways) {
    std::vector<Entry> entries = EntriesOf(ways);
    std::vector<std::string> texts(entries.size());
    std::transform(entries.begin(), entries.end(), texts.begin(),
                   [](const Entry& entry) { return EntryText(entry.inputs, entry.lines); });
    return texts;
}

// ---------------------------------------------------------------------------
// The key
// ---------------------------------------------------------------------------

// Which of the input words the picture uses, and which countdowns an
// "until" names.
struct WordsUsed {
    bool word[InputWordCount] = {};
    // One Bit for each countdown named after an "until", so that the key gives only the periods a
    // reader will meet.
    unsigned until = 0;
};

// Reads the words back out of an entry's finished text: it cuts off the lines written, then splits
// the rest at commas and pluses and compares each token with the known input words. It only adds
// to `used`, so it can be called for one label after another.
void NoteWords(const std::string& entry, WordsUsed& used) {
    std::string input = entry.substr(0, entry.find(" / "));
    if (input.find(InputWordOf(WordAnd).text) != std::string::npos) {
        used.word[WordAnd] = true;
    }
    std::size_t at = 0;
    while (at <= input.size()) {
        // A separator not found gives npos, the largest value, so the smaller of the two is the
        // nearer one, or npos when the last token is reached.
        std::size_t end = std::min(input.find(", ", at), input.find(" + ", at));
        std::string token = input.substr(at, end == std::string::npos ? end : end - at);
        for (int w = 0; w < InputWordCount; ++w) {
            std::string text = InputWordOf(static_cast<InputWord>(w)).text;
            // A word whose text ends in a space is followed by something more, such as a
            // countdown's name, so it is matched as a prefix; others must match the whole token.
            // No word's text may be empty, as back() needs a last character.
            bool prefix = text.back() == ' ';
            if (w != WordAnd && (prefix ? token.rfind(text, 0) == 0 : token == text)) {
                used.word[w] = true;
                for (int c = 0; w == WordUntil && c < CountdownCount; ++c) {
                    // What follows the prefix must be a countdown's label to the letter; otherwise
                    // the word is noted without a period.
                    if (token.substr(text.size()) == CountdownLabel(static_cast<Countdown>(c))) {
                        used.until |= Bit(c);
                    }
                }
            }
        }
        if (end == std::string::npos) {
            break;
        }
        // Steps over the separator, two characters for a comma and three for a plus. In "door
        // opened + key" the first token ends at 11 and the next starts at 14.
        at = end + (input.compare(end, 2, ", ") == 0 ? 2 : 3);
    }
}

std::string CountdownList(unsigned bits, const char* between) {
    std::string list;
    for (int c = 0; c < CountdownCount; ++c) {
        if ((bits & Bit(c)) != 0) {
            list += (list.empty() ? "" : between) +
                    std::string(CountdownLabel(static_cast<Countdown>(c)));
        }
    }
    return list;
}

std::string KeyRow(const std::string& what, const std::string& meaning) {
    // Both cells go in as markup, which lets the callers pass entities and <br/>; plain text that
    // may hold special characters has to be escaped by the caller.
    return "<tr><td align=\"left\" valign=\"top\">" + what +
           "</td><td align=\"left\" balign=\"left\">" + meaning + "</td></tr>\n";
}

// Where the steps that keep a state keep it, said of a whole row, mode or
// countdown; "" where the states must say it themselves.
std::string WhereKept(const Plan& plan, const std::vector<int>& states) {
    const Machine& machine = *plan.machine;
    for (const Group& group : plan.groups) {
        const char* mode = group.setup ? "setup" : "normal";
        // Compares lists, not sets, which works because both are in rising node order: the group's
        // nodes by PlanOf, the states by KeptOf. A step that keeps states of both modes matches
        // neither group and stays in its states.
        auto matches = [&](auto in) {
            std::vector<int> set;
            std::copy_if(group.nodes.begin(), group.nodes.end(), std::back_inserter(set), in);
            return !set.empty() && set == states;
        };
        // Tried before the countdowns, so that a step kept throughout a mode gets the broadest
        // name.
        if (matches([](int) { return true; })) {
            return std::string("every state of ") + mode;
        }
        for (int c = 0; c < CountdownCount; ++c) {
            if (c == group.heldCountdown) {
                continue;
            }
            for (bool counting : {true, false}) {
                auto counts = [&](int n) {
                    return ((machine.nodes[static_cast<std::size_t>(n)].counting & Bit(c)) != 0) ==
                           counting;
                };
                // cppcheck-suppress useStlAlgorithm ; a countdown's two sides, each a set
                if (matches(counts)) {
                    std::string name = CountdownLabel(static_cast<Countdown>(c));
                    // The split's two sides are named as rows, in the words their own boxes carry;
                    // another countdown's sides have no box and need the longer phrase.
                    return c == group.split ? std::string(mode) + ", " + name +
                                                  (counting ? " counting" : " idle")
                                            : std::string("in ") + mode + " where the " + name +
                                                  (counting ? " counts" : " is idle");
                }
            }
        }
    }
    return "";
}

// Each step that keeps a state, with the states it keeps: those a row,
// mode or countdown names go in the key; the rest stay in their states.
struct Kept {
    std::vector<std::pair<std::string, std::vector<MachineWay>>> inKey;
    std::vector<std::vector<MachineWay>> inState; // by node
};

// Turns the self-loops round, from the ways of each state to the states of each way, then asks
// WhereKept for a name for each such list. A way with a name goes once into the key; one without
// goes back to every state it keeps.
Kept KeptOf(const Plan& plan) {
    Kept kept;
    kept.inState.resize(plan.stays.size());
    std::vector<std::pair<MachineWay, std::vector<int>>> ways;
    for (std::size_t n = 0; n < plan.stays.size(); ++n) {
        for (const MachineWay& way : plan.stays[n] ? *plan.stays[n] : std::vector<MachineWay>{}) {
            auto at = std::find_if(ways.begin(), ways.end(), [&](const auto& entry) {
                return entry.first.input == way.input && entry.first.lines == way.lines;
            });
            if (at == ways.end()) {
                ways.push_back({way, {}});
                at = ways.end() - 1;
            }
            // Nodes are visited in rising order, which gives the sorted list WhereKept compares.
            at->second.push_back(static_cast<int>(n));
        }
    }
    for (const auto& [way, states] : ways) {
        std::string where = WhereKept(plan, states);
        if (where.empty()) {
            for (int n : states) {
                kept.inState[static_cast<std::size_t>(n)].push_back(way);
            }
            continue;
        }
        // Ways kept by the same states share a row in the key, and the rows stand in the order
        // their names first came up.
        auto at = std::find_if(kept.inKey.begin(), kept.inKey.end(),
                               [&](const auto& entry) { return entry.first == where; });
        if (at == kept.inKey.end()) {
            kept.inKey.push_back({where, {}});
            at = kept.inKey.end() - 1;
        }
        at->second.push_back(way);
    }
    return kept;
}

// Only the entries are escaped; the separator goes in as given.
std::string Joined(const std::vector<std::string>& entries, const char* between) {
    std::string joined;
    for (const std::string& entry : entries) {
        joined += (joined.empty() ? "" : between) + Escaped(entry);
    }
    return joined;
}

// At most `most` entries, "; " between them and a new line once one is
// `width` long; the rest counted.
std::string Listed(const std::vector<std::string>& entries, std::size_t most, std::size_t width) {
    std::string listed;
    std::size_t line = 0;
    for (std::size_t i = 0; i < entries.size() && i < most; ++i) {
        if (i > 0) {
            // The length counts plain text and starts afresh after a break: at width 80, with 50
            // characters on the line, an entry of 40 goes to the next. An entry wider than the
            // limit is not cut. Width 0 puts each entry on a line of its own.
            listed += line + entries[i].size() > width ? ";<br/>" : "; ";
            line = line + entries[i].size() > width ? 0 : line + 2;
        }
        listed += Escaped(entries[i]);
        line += entries[i].size();
    }
    if (entries.size() > most) {
        listed += "; and " + std::to_string(entries.size() - most) + " more";
    }
    return listed;
}

// Builds the graph's label from what the picture contains, so it can be called only after every
// label has noted its words in `used`. Rows for countdowns, words and two-way arrows appear only
// if the picture has them.
std::string Key(const Plan& plan, const Kept& kept, const WordsUsed& used, bool twoWay) {
    const Machine& machine = *plan.machine;
    std::string key = "<<table border=\"0\" cellborder=\"0\" cellspacing=\"0\" "
                      "cellpadding=\"1\">\n<tr><td align=\"left\" colspan=\"2\"><b>How to read "
                      "it</b></td></tr>\n";
    key += KeyRow("&#9679;", "start-up");
    std::string held = "the digits held: ";
    std::string counts;
    for (const Group& group : plan.groups) {
        held += std::string(group.setup ? "the password's in setup" : "a code's in normal") +
                (&group == &plan.groups.back() ? "" : ", ");
        if (group.heldCountdown >= 0) {
            // The first such countdown opens the bracket, which the row below closes only if
            // something was added.
            counts += std::string(counts.empty() ? " (while any are held, " : ", ") + "the " +
                      CountdownLabel(static_cast<Countdown>(group.heldCountdown)) +
                      " countdown counts in " + (group.setup ? "setup" : "normal");
        }
    }
    key += KeyRow("no digits, 1 digit", held + counts + (counts.empty() ? "" : ")"));
    unsigned named = 0;
    for (std::size_t n = 0; n < machine.nodes.size(); ++n) {
        const Group& group = plan.groups[static_cast<std::size_t>(plan.groupOf[n])];
        // The same two countdowns that StateLabel leaves out of a state's text; the two must
        // agree, or the key would explain names no state shows, or miss some that do.
        unsigned hidden = (group.heldCountdown >= 0 ? Bit(group.heldCountdown) : 0u) |
                          (group.split >= 0 ? Bit(group.split) : 0u);
        named |= machine.nodes[n].counting & ~hidden;
    }
    if (named != 0) {
        key += KeyRow(CountdownList(named, ", "), "the countdowns counting");
    }
    if (!machine.lockView) {
        key += KeyRow("bolt, light, door, cover",
                      "what a person saw last: the bolt's and the light's last lines, the door's "
                      "and the cover's last reports; ? before any");
    }
    key += KeyRow(machine.lockView ? "key / released" : "key",
                  machine.lockView
                      ? "a step: a pass of the console, or a wait; after the slash, the lines the "
                        "lock writes<br/>(engaged or released, tone 1 to 3, light on or off; - "
                        "for none)"
                      : "a step: a pass of the console, or a wait");
    for (int w = 0; w < InputWordCount; ++w) {
        if (!used.word[w]) {
            continue;
        }
        std::string text = InputWordOf(static_cast<InputWord>(w)).text;
        std::string meaning = InputWordOf(static_cast<InputWord>(w)).meaning;
        if (w == WordUntil && used.until != 0) {
            std::string periods;
            for (int c = 0; c < CountdownCount; ++c) {
                if ((used.until & Bit(c)) != 0) {
                    periods += (periods.empty() ? "" : ", ") +
                               std::string(CountdownLabel(static_cast<Countdown>(c))) + " " +
                               CountdownPeriodText(static_cast<Countdown>(c));
                }
            }
            meaning += " (" + periods + ")";
        }
        if (w == WordJustBefore || w == WordJustAfter || w == WordShortWait) {
            meaning += " (" + SecondsText(machine.margin) + ")";
        }
        // These words end where a name should follow, so the row completes them with a countdown's
        // name as an example.
        if (w == WordUntil || w == WordJustBefore || w == WordJustAfter) {
            text += "cover";
        }
        // The joining word means little alone and is shown in a full example instead.
        key += KeyRow(Escaped(w == WordAnd ? "door opened + key" : text), Escaped(meaning));
    }
    if (twoWay) {
        key += KeyRow("&#9654; &#9664;", "on an arrow both ways: the steps rightwards, and back");
    }
    if (!kept.inKey.empty()) {
        key += "<tr><td align=\"left\" colspan=\"2\"><b>Not drawn: the steps that keep a "
               "state</b></td></tr>\n";
        for (const auto& [where, ways] : kept.inKey) {
            key += KeyRow(Escaped(where), Listed(Entries(ways), 12, 80));
        }
    }
    // The outer angle brackets, opened at the start of the key, tell dot to read the label as
    // HTML-like markup rather than as plain text.
    return key + "</table>>";
}

// ---------------------------------------------------------------------------
// The states and the arrows
// ---------------------------------------------------------------------------

std::string Id(int node) {
    return "s" + std::to_string(node);
}

std::string HeldText(int held) {
    return held == 0 ? "no digits" : std::to_string(held) + (held == 1 ? " digit" : " digits");
}

std::string StateLabel(const Plan& plan, const Kept& kept, int n) {
    const MachineNode& node = plan.machine->nodes[static_cast<std::size_t>(n)];
    const Group& group =
        plan.groups[static_cast<std::size_t>(plan.groupOf[static_cast<std::size_t>(n)])];
    // The digits already tell of the held countdown, and the row's label of the split one, so
    // neither is named again in each state.
    unsigned hidden = (group.heldCountdown >= 0 ? Bit(group.heldCountdown) : 0u) |
                      (group.split >= 0 ? Bit(group.split) : 0u);
    std::string counting = CountdownList(node.counting & ~hidden, ", ");
    std::string label = "<<table border=\"0\" cellborder=\"0\" cellspacing=\"0\" "
                        "cellpadding=\"0\"><tr><td><b>" +
                        HeldText(node.held) + "</b></td></tr>";
    if (!counting.empty()) {
        label += "<tr><td><font point-size=\"8\">" + Escaped(counting) + "</font></td></tr>";
    }
    if (!node.view.empty()) {
        label += "<tr><td><font point-size=\"8\">" + Escaped(node.view) + "</font></td></tr>";
    }
    const std::vector<MachineWay>& stays = kept.inState[static_cast<std::size_t>(n)];
    if (!stays.empty()) {
        // Three entries at most, and width 0 gives each its own line, which keeps the state's box
        // narrow.
        label += "<tr><td><font point-size=\"7\" color=\"#555555\">stays: " +
                 Listed(Entries(stays), 3, 0) + "</font></td></tr>";
    }
    return label + "</table>>";
}

// One side's entries as rows of the arrow's label, in a few lines of text:
// a short entry on one, a long one an input a line and its lines after;
// what does not fit is counted.
std::string ArrowRows(const std::vector<MachineWay>& ways, const char* glyph, WordsUsed& used) {
    std::string rows;
    // With an empty glyph the row has a single cell, so a one-way arrow's label gets no blank
    // column on its left.
    auto row = [&](const std::string& cell) {
        rows += std::string("<tr>") +
                (*glyph ? "<td valign=\"top\">" + std::string(glyph) + "</td>" : "") +
                "<td align=\"left\" balign=\"left\">" + cell + "</td></tr>";
    };
    int left = kMostLines;
    std::size_t hidden = 0;
    for (const Entry& entry : EntriesOf(ways)) {
        if (left <= 0) {
            // Counts inputs, not entries, because the row at the end adds them to the inputs cut
            // from a long entry.
            hidden += entry.inputs.size();
            continue;
        }
        std::string whole = EntryText(entry.inputs, entry.lines);
        if (whole.size() <= kWidest) {
            // Only what is shown is noted, so the key does not explain a word that is hidden
            // behind "and N more".
            NoteWords(whole, used);
            row(Escaped(whole));
            --left;
            continue;
        }
        // Leaves a line for the written lines but shows at least one input. From 5 lines, a long
        // entry with three inputs takes 3 + 1 and leaves 1; a second long entry then still shows
        // one input and runs one line over.
        std::size_t fit =
            std::min(entry.inputs.size(), static_cast<std::size_t>(std::max(1, left - 1)));
        std::vector<std::string> shown(entry.inputs.begin(),
                                       entry.inputs.begin() + static_cast<std::ptrdiff_t>(fit));
        NoteWords(EntryText(shown, entry.lines), used);
        // Its lines indented under its inputs, so that each entry reads apart.
        std::string cell;
        // The last input shown carries the slash, even if further inputs were cut, so the lines
        // under it still read as belonging to the entry.
        for (std::size_t i = 0; i < fit; ++i) {
            cell += Escaped(shown[i]) +
                    (i + 1 < fit           ? ","
                     : entry.lines.empty() ? ""
                                           : " /") +
                    "<br align=\"left\"/>";
        }
        cell += entry.lines.empty()
                    ? ""
                    : "&#160;&#160;" + Escaped(entry.lines) + "<br align=\"left\"/>";
        row(cell);
        left -= static_cast<int>(fit) + 1;
        hidden += entry.inputs.size() - fit;
    }
    if (hidden > 0) {
        row("and " + std::to_string(hidden) + " more");
    }
    return rows;
}

// 1 in a split mode's row with its countdown counting, else 0.
int RowOf(const Plan& plan, int n) {
    const Group& group =
        plan.groups[static_cast<std::size_t>(plan.groupOf[static_cast<std::size_t>(n)])];
    return group.split >= 0 && (plan.machine->nodes[static_cast<std::size_t>(n)].counting &
                                Bit(group.split)) != 0
               ? 1
               : 0;
}

// Gives every way in full, unmerged and uncut, so that what a label shortens can still be read
// here. The text is plain; Quoted escapes it when the arrow is written.
std::string Tooltip(const Plan& plan, int from, int to, const std::vector<MachineWay>& ways) {
    auto name = [&](int n) {
        const MachineNode& node = plan.machine->nodes[static_cast<std::size_t>(n)];
        return std::string(node.setup ? "setup" : "normal") + ", " + HeldText(node.held);
    };
    std::string text = name(from) + " to " + name(to) + ":";
    for (const MachineWay& way : ways) {
        text += "\n" + Way(way);
    }
    return text;
}

std::string ArrowLine(const Plan& plan, const Arrow& arrow, WordsUsed& used) {
    bool both = arrow.forth != nullptr && arrow.back != nullptr;
    std::string rows;
    std::string tip;
    if (arrow.forth != nullptr) {
        // Besides making the rows, this notes their words in `used`, which is why it runs even for
        // an arrow whose rows are cleared below.
        rows += ArrowRows(*arrow.forth, both ? "&#9654;" : "", used);
        tip += Tooltip(plan, arrow.tail, arrow.head, *arrow.forth);
    }
    if (arrow.back != nullptr) {
        rows += ArrowRows(*arrow.back, both ? "&#9664;" : "", used);
        tip += (tip.empty() ? "" : "\n") + Tooltip(plan, arrow.head, arrow.tail, *arrow.back);
    }
    // The line is written from tail to head, which fixes the ranks; "back" turns only the
    // arrowhead round, for steps that lead from the head to the tail.
    const char* dir = both ? "both" : arrow.forth != nullptr ? "forward" : "back";
    if (arrow.told) {
        // The mode's label already says these ways; the tooltip keeps them for the arrow itself.
        rows.clear();
    }
    // Neighbours along a row are held in line.
    bool beside = !arrow.sideways && RowOf(plan, arrow.tail) == RowOf(plan, arrow.head) &&
                  plan.place[static_cast<std::size_t>(arrow.head)] ==
                      plan.place[static_cast<std::size_t>(arrow.tail)] + 1;
    // The weight, where dot's default is 1, makes it keep such an arrow short and straight, so a
    // row stays a row.
    return "  " + Id(arrow.tail) + " -> " + Id(arrow.head) + " [dir=" + dir +
           (beside ? ", weight=8" : "") +
           (rows.empty() ? ""
                         : ", label=<<table border=\"0\" cellborder=\"0\" cellspacing=\"0\" "
                           "cellpadding=\"1\">" +
                               rows + "</table>>") +
           ", tooltip=" + Quoted(tip) + "];\n";
}

} // namespace

// Counts what MachineDot would draw, from the same plan: a pair with steps both ways is one arrow,
// and steps that keep a state or join twins are none. The small arrow from the start point is not
// counted.
MachinePictureSize MachinePictureSizeOf(const Machine& machine) {
    return {machine.nodes.size(), PlanOf(machine).arrows.size()};
}

// Builds the arrows' text first although it is written last, because the key, near the top of the
// output, may list only words that the labels have noted by then. The modes' boxes and the ranks
// go between the two.
std::string MachineDot(const Machine& machine) {
    Plan plan = PlanOf(machine);
    Kept kept = KeptOf(plan);
    WordsUsed used;
    bool twoWay = false;
    std::string arrows;
    for (const Arrow& arrow : plan.arrows) {
        arrows += ArrowLine(plan, arrow, used);
        twoWay = twoWay || (arrow.forth != nullptr && arrow.back != nullptr);
    }
    for (const Group& group : plan.groups) {
        // The labels of the modes and rows use input words as well, and these ways may stand on no
        // arrow; a mode without a told arrow has null here.
        for (const std::vector<MachineWay>* ways : {&group.into, &group.out, group.entered}) {
            for (const std::string& entry : Entries(ways ? *ways : std::vector<MachineWay>{})) {
                NoteWords(entry, used);
            }
        }
    }
    // The key's own list of undrawn steps uses words that need explaining too, so it is noted
    // before the key is built.
    for (const auto& [where, ways] : kept.inKey) {
        for (const std::string& entry : Entries(ways)) {
            NoteWords(entry, used);
        }
    }
    // With newrank, dot ranks the graph as a whole, so that the rank=same lines further down can
    // hold states of different boxes together. The left-to-right direction makes a rank a column,
    // which puts twins one above the other.
    std::string dot = "digraph doorlock {\n"
                      "  graph [rankdir=LR, newrank=true, fontname=\"sans-serif\", fontsize=10, "
                      "nodesep=0.12, ranksep=0.3, labelloc=b, labeljust=l,\n    label=";
    dot += Key(plan, kept, used, twoWay) + "];\n";
    dot += "  node [shape=box, style=rounded, fontname=\"sans-serif\", fontsize=10, "
           "width=0, height=0, margin=\"0.08,0.04\"];\n"
           "  edge [fontname=\"sans-serif\", fontsize=8, arrowsize=0.6];\n"
           "  start [shape=point, width=0.1, height=0.1, label=\"\", tooltip=\"start-up\"];\n";
    for (const Group& group : plan.groups) {
        const char* mode = group.setup ? "setup" : "normal";
        std::string label = group.setup ? "setup: the password being registered" : "normal";
        if (group.entered != nullptr) {
            const char* from =
                plan.groups[static_cast<std::size_t>(group.enteredFrom)].setup ? "setup" : "normal";
            label += std::string(group.setup ? "; " : ": ") +
                     Joined(Entries(*group.entered), ", ") + " leads here from " + from;
        }
        // A subgraph is drawn as a box only if its name begins with "cluster". The label's place
        // is set again here, since the graph's own setting puts the key at the bottom.
        dot += std::string("  subgraph cluster_") + mode + " {\n    label=<" + label +
               ">; labelloc=t; labeljust=l; style=rounded; color=\"#999999\";\n";
        for (int row = 0; row < (group.split < 0 ? 1 : 2); ++row) {
            std::string indent = group.split < 0 ? "    " : "      ";
            if (group.split >= 0) {
                std::string name = CountdownLabel(static_cast<Countdown>(group.split));
                // The steps between the rows are said once, on the counting row, with the part
                // about leading back left out when there are no such steps.
                std::string rowLabel =
                    row == 0 ? name + " idle"
                             : name + " counting: " + Joined(Entries(group.into), ", ") +
                                   " leads here from the same state idle" +
                                   (group.out.empty()
                                        ? ""
                                        : "; " + Joined(Entries(group.out), ", ") + " lead back");
                dot += std::string("    subgraph cluster_") + mode + "_" +
                       (row == 0 ? "idle" : "counting") + " {\n      label=<" + rowLabel +
                       ">; style=\"rounded,dashed\"; color=\"#bbbbbb\";\n";
            }
            for (int n : group.nodes) {
                const MachineNode& node = machine.nodes[static_cast<std::size_t>(n)];
                // Picks the states for this row by the split countdown's bit; an unsplit mode has
                // one row and takes them all.
                bool inRow =
                    group.split < 0 || ((node.counting & Bit(group.split)) != 0) == (row == 1);
                if (inRow) {
                    // State 0 gets the thicker border, as it is the one the start point leads to.
                    dot += indent + Id(n) + " [label=" + StateLabel(plan, kept, n) +
                           (n == 0 ? ", penwidth=2" : "") + "];\n";
                }
            }
            if (group.split >= 0) {
                dot += "    }\n";
            }
        }
        dot += "  }\n";
    }
    for (std::size_t n = 0; n < machine.nodes.size(); ++n) {
        // Each pair is written once, from its lower number; a state without a twin has -1 and does
        // not pass.
        if (plan.twin[n] > static_cast<int>(n)) {
            dot += "  { rank=same; " + Id(static_cast<int>(n)) + " " + Id(plan.twin[n]) + " }\n";
        }
    }
    if (plan.shareRanks) {
        std::string firsts;
        for (const Group& group : plan.groups) {
            for (int n : group.nodes) {
                // One state for each row's beginning is enough, since twins are already held at
                // one rank: of twins 2 and 5 only 5 passes, and a state without a twin passes
                // because -1 is below any node.
                if (plan.place[static_cast<std::size_t>(n)] == 0 &&
                    plan.twin[static_cast<std::size_t>(n)] < n) {
                    firsts += " " + Id(n);
                }
            }
        }
        dot += "  { rank=same;" + firsts + " }\n";
    }
    // For an empty machine the line is left out, as dot would draw a state s0 just for being
    // named.
    if (!machine.nodes.empty()) {
        dot += "  start -> s0;\n";
    }
    return dot + arrows + "}\n";
}
