#pragma once
// What widgets ask of the engine facade. The shell answers with ZVVizerFacade over its Vizer;
// tests answer with a recording fake. The answers follow the facade's own rules (Vizer.h).

#include <memory>

class Vizer;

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
    Vizer* vizer() const { return vizer_; }

private:
    Vizer* vizer_;
};
