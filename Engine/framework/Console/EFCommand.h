// Named debug commands. Nothing looks commands up by name: a debug front end calls Execute on an entry
// of the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The run control that "pause" and "step" drive; the engine controller hands itself over while it
// exists (EFCommandLineInterface::SetRunControl).
class EFRunControl
{
public:
    virtual bool IsPaused() const = 0;
    virtual void SetPaused(bool paused) = 0;
    // Runs the next frame, also while paused.
    virtual void RunOneFrame() = 0;

protected:
    ~EFRunControl() = default;
};

class EFCommand
{
public:
    explicit EFCommand(const char* name);
    virtual ~EFCommand();
    virtual int Execute(const std::vector<std::string>& args) = 0;
    virtual const char* GetHelpText() const = 0;

    const char* GetName() const { return mszName; }

private:
    [[maybe_unused]] uint32_t muiReserved0;
    [[maybe_unused]] uint32_t muiReserved1;
    char mszName[32];
};

class EFCommandLineInterface
{
public:
    static const uint32_t kMaxCommands = 20;

    EFCommandLineInterface();
    ~EFCommandLineInterface();  // destroys every command

    uint32_t GetCommandCount() const { return muiCommandCount; }
    EFCommand* GetCommand(uint32_t index) const
    {
        return index < muiCommandCount ? mapCommands[index] : nullptr;
    }

    static EFCommandLineInterface mCommandLineInterface;

    // What the run commands act on; null (none) makes them do nothing. Not owned.
    static void SetRunControl(EFRunControl* control) { mspRunControl = control; }
    static EFRunControl* GetRunControl() { return mspRunControl; }

private:
    void Add(EFCommand* command);

    EFCommand* mapCommands[kMaxCommands];
    uint32_t muiCommandCount;

    static EFRunControl* mspRunControl;
};

// "pause": pauses; when paused, resumes and runs this frame.
class EFCommandPause : public EFCommand
{
public:
    EFCommandPause() : EFCommand("pause") {}
    int Execute(const std::vector<std::string>& args) override;
    const char* GetHelpText() const override { return nullptr; }
};

// "step": runs one frame (while paused).
class EFCommandStep : public EFCommand
{
public:
    EFCommandStep() : EFCommand("step") {}
    int Execute(const std::vector<std::string>& args) override;
    const char* GetHelpText() const override { return nullptr; }
};

// Debug views of the development tools; nothing to do in this build.
#define EF_DECLARE_INERT_COMMAND(ClassName, text)                           \
    class ClassName : public EFCommand                                      \
    {                                                                       \
    public:                                                                 \
        ClassName() : EFCommand(text) {}                                    \
        int Execute(const std::vector<std::string>&) override { return 0; } \
        const char* GetHelpText() const override { return nullptr; }        \
    };

EF_DECLARE_INERT_COMMAND(EFCommandDrawJoints, "drawjoints")
EF_DECLARE_INERT_COMMAND(EFCommandSwitchColPrims, "switchcolprims")
EF_DECLARE_INERT_COMMAND(EFCommandSwitchPage, "switchpage")
EF_DECLARE_INERT_COMMAND(EFCommandSwitchTopic, "switchtopic")
EF_DECLARE_INERT_COMMAND(EFCommandSetCurGameObj, "setcurgameobj")
EF_DECLARE_INERT_COMMAND(EFCommandGetClippingStats, "getclippingstats")
EF_DECLARE_INERT_COMMAND(EFCommandToggleOCM, "toggleocm")
EF_DECLARE_INERT_COMMAND(EFCommandSwitchOCMView, "switchocmview")
EF_DECLARE_INERT_COMMAND(EFCommandSwitchOCMBitfieldMSB, "switchocmbitfieldmsb")
EF_DECLARE_INERT_COMMAND(EFCommandSwitchOCMBitfieldLSB, "switchocmbitfieldlsb")
EF_DECLARE_INERT_COMMAND(EFCommandSwitchOCMBitfieldGroup, "switchocmbitfieldgroup")

#undef EF_DECLARE_INERT_COMMAND
