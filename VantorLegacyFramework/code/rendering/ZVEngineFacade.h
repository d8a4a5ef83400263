// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What widgets ask of the engine facade. The shell answers with ZVVizerFacade over its Vizer;
// tests answer with a recording fake. The answers follow the facade's own rules (Vizer.h).

#include <memory>

class Vizer;
struct DspGlobals;

class ZVEngineFacade {
public:
    virtual ~ZVEngineFacade() = default;
    virtual bool isActivated() const = 0;
    // Knobs and switches send their controllers.
    virtual bool getSendKnobsSwitches() const = 0;
    virtual bool getTooltips() const = 0;
    // The controller bound to a parameter (0 to 119), or -1.
    virtual int ccForParam(int index) = 0;
    virtual bool isParamMapping14bit(int index) = 0;
    // A channel message on the output channel, data bytes cut to seven bits.
    virtual void sendMidiChannelMessage(int status, int data1, int data2) = 0;

    // Tempo, the tempo link and the patch state. Optional: without an engine the tempo is 120 BPM
    // and the rest does nothing. The link calls its callback on its own thread.
    using LinkTempoCallback = void (*)(double tempo, void* context);
    virtual float getTempo() { return 120.0f; }
    virtual float getEffectiveTempo() { return 120.0f; }
    virtual void changeTempo(float) {}
    virtual void setActiveTempo(float) {}
    virtual void writePatchState() {}
    virtual void* getLinkRef() { return nullptr; }
    virtual void setLinkSessionTempoCallback(LinkTempoCallback, void*) {}
    virtual DspGlobals* globals() { return nullptr; }
    // The engine itself, for callers that drive it directly; none behind a stand-in.
    virtual Vizer* engine() { return nullptr; }
};

// The engine's own facade behind the interface above (borrowed, not owned).
class ZVVizerFacade final : public ZVEngineFacade {
public:
    explicit ZVVizerFacade(Vizer* vizer) : vizer_(vizer) {}
    bool isActivated() const override;
    bool getSendKnobsSwitches() const override;
    bool getTooltips() const override;
    int ccForParam(int index) override;
    bool isParamMapping14bit(int index) override;
    void sendMidiChannelMessage(int status, int data1, int data2) override;
    float getTempo() override;
    float getEffectiveTempo() override;
    void changeTempo(float bpm) override;
    void setActiveTempo(float bpm) override;
    void writePatchState() override;
    void* getLinkRef() override;
    void setLinkSessionTempoCallback(LinkTempoCallback callback, void* context) override;
    DspGlobals* globals() override;
    Vizer* engine() override { return vizer_; }
    Vizer* vizer() const { return vizer_; }

private:
    Vizer* vizer_;
};
