#pragma once

#include <memory>

namespace horavist {

// The refresh tick's signal that the maximum value fell.
class Beep
{
public:
    virtual ~Beep() = default;
    virtual void play() = 0;
};

// A short bundled tone through Qt Multimedia where available, else the
// system beep.
std::unique_ptr<Beep> makeSystemBeep();

} // namespace horavist
