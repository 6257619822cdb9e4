/*
 * Frames each password check with two messages to the listener: one before it, answered with the
 * delay to sleep, and one after it with the result, answered for an identified client with whether
 * it got a licence. A missing answer counts against the client: the longest delay, or no licence.
 */
#include "session/ListenerLink.h"

#include "net/ControlChannel.h"
#include "auth/Slowdown.h"

#include <thread>

namespace tavrimd {

using tavrim::wire::Message;

namespace {

// The listener answers at once; if it does not, it is gone or stuck.
constexpr std::chrono::seconds answerTime{5};

// Both messages cut the names alike, so the listener sees the same pair before and after a check.
std::string cut(const std::string &s)
{
    return s.substr(0, control::maxName);
}

} // namespace

void ListenerLink::beforePasswordCheck(const std::string &firma, const std::string &login)
{
    // Stays in force when sending fails or no well-formed answer comes in time.
    std::chrono::milliseconds delay = Slowdown::maxDelay;
    if (control::send(m_control, Message{char(control::Code::BeforeCheck), {cut(firma), cut(login)}})) {
        const auto answer =
            control::await(m_control, control::Code::Delay, std::chrono::steady_clock::now() + answerTime);
        if (answer && answer->fields.size() == 1)
            delay = std::min(Slowdown::maxDelay, std::chrono::milliseconds(std::atol(answer->fields[0].c_str())));
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    m_waited += delay;
}

void ListenerLink::passwordChecked(const std::string &firma, const std::string &login, bool passwordRight,
                                   bool identified)
{
    const bool sent =
        control::send(m_control,
                      Message{char(control::Code::Checked),
                              {cut(firma), cut(login), passwordRight ? "1" : "0", identified ? "1" : "0"}});
    // The listener still learns of this check, but no licence is at stake, so nothing is awaited.
    if (!identified)
        return;
    const auto answer = sent
        ? control::await(m_control, control::Code::Licence, std::chrono::steady_clock::now() + answerTime)
        : std::nullopt;
    m_identified = answer && answer->fields.size() == 1 && answer->fields[0] == "1";
    m_licenceRefused = !m_identified;
}

} // namespace tavrimd
