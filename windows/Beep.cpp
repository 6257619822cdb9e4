#include "Beep.h"

#include <QApplication>
#ifdef HORAVIST_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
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
    void play() override
    {
        // Made at the first beep: the audio system is not woken before it is needed.
        if (!m_sound) {
            m_sound = std::make_unique<QSoundEffect>();
            m_sound->setSource(QUrl(QStringLiteral("qrc:/windows/sounds/beep.wav")));
            m_sound->setVolume(0.8f);
        }
        // No audio output or a sound that failed to load: the system beep instead.
        if (m_sound->status() == QSoundEffect::Error || QMediaDevices::defaultAudioOutput().isNull()) {
            QApplication::beep();
            return;
        }
        m_sound->play();
    }

private:
    std::unique_ptr<QSoundEffect> m_sound;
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
