#include "Beep.h"

#include <QApplication>
#ifdef HORAVIST_HAVE_MULTIMEDIA
#include <QSoundEffect>
#include <QUrl>
#endif

namespace horavist {

namespace {

class ApplicationBeep final : public Beep
{
public:
    void play() override { QApplication::beep(); }
};

#ifdef HORAVIST_HAVE_MULTIMEDIA
class SoundEffectBeep final : public Beep
{
public:
    SoundEffectBeep()
    {
        m_sound.setSource(QUrl(QStringLiteral("qrc:/windows/sounds/beep.wav")));
        m_sound.setVolume(0.8f);
    }

    void play() override
    {
        // No audio output or a sound that failed to load: the system beep instead.
        if (m_sound.status() == QSoundEffect::Error || m_sound.status() == QSoundEffect::Null) {
            QApplication::beep();
            return;
        }
        m_sound.play();
    }

private:
    QSoundEffect m_sound;
};
#endif

} // namespace

std::unique_ptr<Beep> makeSystemBeep()
{
#ifdef HORAVIST_HAVE_MULTIMEDIA
    return std::make_unique<SoundEffectBeep>();
#else
    return std::make_unique<ApplicationBeep>();
#endif
}

} // namespace horavist
