/*
 * Repeats connecting and logging in until the password check answers "1" or patience runs out,
 * which is looked at only between attempts, so a slow one can overrun it.
 */
#include "DemoLogin.h"

#include "Error.h"
#include "Figures.h"

#include <algorithm>
#include <random>
#include <thread>

namespace horavist::bench {

bool connectAndIdentify(TcpClientFactory &factory, const QString &connectionText, const QString &password,
                        std::chrono::milliseconds patience, const QString &login)
{
    const auto until = SteadyClock::now() + patience;
    std::minstd_rand random{std::random_device{}()};
    int pauseMs = 20;
    while (SteadyClock::now() < until) {
        try {
            if (factory.Connect(connectionText)
                && factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||") + login)
                        ->call(QStringLiteral("PasswortPruefen"), {password})
                    == QLatin1String("1"))
                return true;
        } catch (const Error &) {
        }
        factory.Disconnect();
        // Spread out, so that the refused ones do not all come back at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs / 2 + int(random() % unsigned(pauseMs))));
        // The base doubles from 20 through 320 and then stays at 400. The sleep is half of it plus
        // a random part below it: 10 to 29 ms first, 200 to 599 ms at the cap.
        pauseMs = std::min(pauseMs * 2, 400);
    }
    return false;
}

} // namespace horavist::bench
