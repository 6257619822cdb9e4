#include "Reidentification.h"

#include "WireNames.h"

namespace horavist {

using Entry = TcpClientFactory::Link::Entry;
using frames::Message;
using tavrim::wire::Op;
using tavrim::wire::Status;

namespace {

const std::string PersonnelClass = tavrim::names::personClass;
const std::string PasswordCheck = tavrim::names::passwordCheckMethod;

// The three requests; the password's copy in the link is wiped once sent.
Reidentification addRequests(TcpClientFactory::Link &link, std::string_view id, std::string_view password)
{
    Reidentification r;
    r.open = link.add(Entry::of(char(Op::Open), {{PersonnelClass}, {std::string(id)}}));
    Entry check = Entry::of(char(Op::Call), {{{}, r.open}, {PasswordCheck}, {std::string(password)}}, r.open);
    check.secret = true;
    r.check = link.add(std::move(check));
    r.close = link.add(Entry::of(char(Op::Close), {{{}, r.open}}, r.open));
    return r;
}

bool checkedRight(const std::optional<Message> &reply)
{
    return reply && Status(reply->code) == Status::Ok && reply->fields.size() == 1
        && reply->fields[0] == tavrim::names::passwordCheckRight;
}

} // namespace

Reidentification announceReidentification(TcpClientFactory::Link &link, const RememberedLogin &login)
{
    Reidentification r;
    const bool remembered = login.use([&](std::string_view id, std::string_view password) {
        if (link.shared->readAhead.lines > 0) {
            r = addRequests(link, id, password);
            link.pump();
        }
    });
    if (remembered && r.open < 0)
        r.open = -2; // to be made one by one in finishReidentification
    return r;
}

void finishReidentification(TcpClientFactory::Link &link, RememberedLogin &login, const Reidentification &given)
{
    if (given.open == -1)
        return;
    bool refused = false;
    Reidentification r = given;
    const auto exchange = [&](std::string_view id, std::string_view password) {
        if (r.open == -2)
            r = addRequests(link, id, password);
        const auto opened = link.await(r.open);
        if (!opened || Status(opened->code) != Status::Ok || opened->fields.size() != 1)
            return; // the record is gone: the connection stays unidentified
        // A password changed on the server meanwhile: no more attempts with the old one.
        refused = !checkedRight(link.await(r.check));
        link.await(r.close);
    };
    if (r.open == -2)
        login.use(exchange);
    else
        exchange({}, {});
    if (refused)
        login.forget();
}

} // namespace horavist
