// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The part of the VST3 binary interface that Corvan.vst3 and its test host use, declared here from
// the interface's published facts: COM-style interfaces (each a class of pure virtual methods in the
// interface's vtable order, FUnknown's three first, no virtual destructor), 16-byte interface ids in
// the byte order of non-Windows systems (each of the four 32-bit words most significant byte
// first), result codes of non-Windows systems, and structs in the platform's natural alignment.
// Only what is used is declared.

#include <cstdint>
#include <cstring>

namespace vst3abi {

using tresult = int32_t;
using TBool = uint8_t;
using TUID = char[16];
using FIDString = const char*;
using ParamID = uint32_t;
using ParamValue = double;
using UnitID = int32_t;
using ProgramListID = int32_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using SpeakerArrangement = uint64_t;
using char16 = char16_t;
using String128 = char16[128];

inline constexpr tresult kNoInterface = -1;
// Success is zero, so a result must be compared with a code, never used as a bool. A "yes" has the
// same value as a plain success.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
// A "no" rather than an error, but nonzero and positive: a test for == kResultOk takes it for a
// failure, and a test for < 0 misses it along with the error codes from 2 up.
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;

// An interface or class id from its four words, as the non-Windows layout orders its bytes.
struct Uid {
    char bytes[16];
    // Shifting rather than copying the words keeps the byte order the same on any processor:
    // 0xC0000000 as the third word puts 0xC0 in bytes[8], and 0x00000046 as the fourth puts 0x46
    // in bytes[15].
    constexpr Uid(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
        : bytes{char(a >> 24), char(a >> 16), char(a >> 8),  char(a),       char(b >> 24), char(b >> 16),
                char(b >> 8),  char(b),       char(c >> 24), char(c >> 16), char(c >> 8),  char(c),
                char(d >> 24), char(d >> 16), char(d >> 8),  char(d)} {}
    // Compares 16 raw bytes, since an id may contain zeros and has no terminator; a string
    // comparison would stop at the first zero. Null is unequal to every id, and any other pointer
    // must have 16 readable bytes behind it.
    bool operator==(const char* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
};

// ---- base ----

class FUnknown {
public:
    // By the COM convention a pointer handed out through obj carries a reference of its own, which
    // the caller gives back with release(). The array parameter is really a const char*, so it
    // compares directly with a Uid.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

protected:
    // Not virtual, because a virtual destructor would take vtable slots and shift every method
    // declared after it in the derived interfaces. Protected, so nobody can delete through an
    // interface pointer: an object's life ends through release().
    ~FUnknown() = default;
};
inline constexpr Uid kFUnknownIid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};

class IBStream : public FUnknown {
public:
    enum { kIBSeekSet = 0, kIBSeekCur, kIBSeekEnd };
    // The byte count comes back through numBytesRead and may be smaller than asked, so a reader
    // goes by the count and not by the result code alone.
    virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0;
    virtual tresult tell(int64_t* pos) = 0;

protected:
    ~IBStream() = default;
};
inline constexpr Uid kIBStreamIid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};

class IPluginBase : public FUnknown {
public:
    // Brackets the object's use: the host calls initialize() before anything else of the
    // interface, and terminate() before it lets go of its last reference.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

protected:
    ~IPluginBase() = default;
};
inline constexpr Uid kIPluginBaseIid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};

// ---- factory ----

struct PFactoryInfo {
    enum { kNoFlags = 0, kClassesDiscardable = 1 << 0, kUnicode = 1 << 4 };
    // The texts lie inside the struct, so each must fit with its terminator: at most 63 characters
    // here.
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

struct PClassInfo {
    // The largest int32_t, used as the cardinality of a class that sets no limit on its instances.
    enum { kManyInstances = 0x7FFFFFFF };
    // Sixteen raw bytes, not text: an array cannot be assigned, so the id is copied by length,
    // never with a string function.
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
};

// Begins with the same four fields as PClassInfo, at the same offsets (116 bytes), and adds the
// rest after them.
struct PClassInfo2 {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Only name, vendor, version and sdkVersion are 16-bit text; category and subCategories stay
// 8-bit. The four wider arrays add 4 * 64 bytes, which takes the 440 of PClassInfo2 to 696.
struct PClassInfoW {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char16 name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
    // Both ids are typed as strings but point at 16 raw bytes, so they are compared as a Uid
    // compares. The object comes back as the interface named by iid, with a reference for the
    // caller.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;

protected:
    ~IPluginFactory() = default;
};
inline constexpr Uid kIPluginFactoryIid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};

// Each later factory only appends methods, so the earlier slots keep their places and one object
// can answer for all three factory ids with the same pointer.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;

protected:
    ~IPluginFactory2() = default;
};
inline constexpr Uid kIPluginFactory2Iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};
inline constexpr Uid kIPluginFactory3Iid{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};

inline constexpr const char* kAudioModuleClass = "Audio Module Class";
// Belongs in classFlags, not in PFactoryInfo::flags, where bit 0 means kClassesDiscardable.
inline constexpr uint32_t kDistributable = 1 << 0;

// ---- component ----

enum MediaTypes : int32_t { kAudio = 0, kEvent = 1 };
// An index counts within one media type and one direction: audio input 0 and audio output 0 are
// two different buses.
enum BusDirections : int32_t { kInput = 0, kOutput = 1 };
enum BusTypes : int32_t { kMain = 0, kAux = 1 };

struct BusInfo {
    enum { kDefaultActive = 1 << 0 };
    MediaType mediaType;
    BusDirection direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32_t busIndex;
    int32_t channel;
};

// The processing half of a plug-in. Buses are activated while the component is inactive, and
// setActive() then frames the time in which IAudioProcessor may process.
class IComponent : public IPluginBase {
public:
    // An output despite its look: the array parameter is a pointer to the caller's 16 bytes, which
    // the method fills.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(int32_t mode) = 0;
    virtual int32_t getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};
inline constexpr Uid kIComponentIid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};

// ---- processing ----

inline constexpr SpeakerArrangement kStereo = 0x3;  // left and right
enum SymbolicSampleSizes : int32_t { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

// The three integers end at byte 12 and the double needs alignment to 8, so sampleRate stands at
// byte 16 after four bytes of padding.
struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32_t numChannels;
    // Bit c stands for channel c, the same order silentChannels() uses: with both channels of a
    // stereo bus silent the value is 3.
    uint64_t silenceFlags;
    // The union does not say which pointer is meant; symbolicSampleSize in the ProcessData does,
    // and reading the other one would take floats for doubles.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

// The flags in state say which of the optional fields the host filled in. A playing host that
// knows tempo and time signature sends 2 + 1024 + 8192 = 9218; without kTempoValid the tempo field
// must not be used.
struct ProcessContext {
    enum {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kContTimeValid = 1 << 17,
    };
    uint32_t state;
    double sampleRate;
    int64_t projectTimeSamples;
    int64_t systemTime;
    int64_t continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    struct {
        uint8_t keyNote;
        uint8_t rootNote;
        int16_t chordMask;
    } chord;
    int32_t smpteOffsetSubframes;
    struct {
        uint32_t framesPerSecond;
        uint32_t flags;
    } frameRate;
    int32_t samplesToNextClock;
};

// tuning comes before velocity here, but in NoteOffEvent velocity comes first and tuning last, so
// the two structs cannot be read through one another. A noteId of -1 means the host gives the note
// no id.
struct NoteOnEvent {
    int16_t channel;
    int16_t pitch;
    float tuning;
    float velocity;
    int32_t length;
    int32_t noteId;
};

struct NoteOffEvent {
    int16_t channel;
    int16_t pitch;
    float velocity;
    int32_t noteId;
    float tuning;
};

// Holds only a pointer to the data: copying an event does not copy the bytes, so whoever keeps the
// event past the call must copy them too.
struct DataEvent {
    uint32_t size;
    uint32_t type;
    const uint8_t* bytes;
};

struct PolyPressureEvent {
    int16_t channel;
    int16_t pitch;
    float pressure;
    int32_t noteId;
};

// The largest members of the event's union (note expression text, chord, scale: a count and a
// text pointer), which set its size and alignment.
struct TextEventSpace {
    uint32_t typeId;
    int32_t noteId;
    uint32_t textLen;
    const char16* text;
};

struct Event {
    enum Types : uint16_t {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
    };
    int32_t busIndex;
    // Counted in samples from the start of the block, so an event applies at that frame and not at
    // the block's beginning.
    int32_t sampleOffset;
    double ppqPosition;
    uint16_t flags;
    uint16_t type;
    // type selects the member. The fields before end at byte 20, the pointers inside align the
    // union to byte 24, and its largest member takes 24 bytes, hence the 48 checked below.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        TextEventSpace text;
    };
};

class IEventList : public FUnknown {
public:
    virtual int32_t getEventCount() = 0;
    virtual tresult getEvent(int32_t index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;

protected:
    ~IEventList() = default;
};
inline constexpr Uid kIEventListIid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};

// One parameter's changes within one block: each point pairs a sample offset with a normalized
// value, in order of offset.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32_t getPointCount() = 0;
    virtual tresult getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;

protected:
    ~IParamValueQueue() = default;
};
inline constexpr Uid kIParamValueQueueIid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};

// Holds one queue for each parameter changed in the block. The index here is a place in the list,
// not a ParamID; the id comes from the queue's getParameterId().
class IParameterChanges : public FUnknown {
public:
    virtual int32_t getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32_t index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) = 0;

protected:
    ~IParameterChanges() = default;
};
inline constexpr Uid kIParameterChangesIid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};

struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    // May be 0 when a host only wants parameter changes delivered; the audio buffers cannot be
    // relied on then.
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // Optional, like the parameter and event lists above: a processor checks for null before using
    // it.
    ProcessContext* processContext;
};

// Usually the same object as the IComponent, reached through queryInterface(). Arrangements and
// setupProcessing() come while the component is inactive; then setActive(), setProcessing() and
// process() follow.
class IAudioProcessor : public FUnknown {
public:
    // Each array has one entry per bus, and each set bit in an entry is one speaker: kStereo, 0x3,
    // has two bits and so two channels.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                       int32_t numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    // The samples of sound still to come after the input ends: 0 for none, the largest uint32_t
    // for a tail without end.
    virtual uint32_t getTailSamples() = 0;

protected:
    ~IAudioProcessor() = default;
};
inline constexpr Uid kIAudioProcessorIid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};

class IProcessContextRequirements : public FUnknown {
public:
    // Numbered apart from ProcessContext's state flags, so the two sets must not be mixed: tempo
    // is bit 6 here and bit 10 there, while bit 10 here asks for the transport state.
    enum {
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedTransportState = 1 << 10,
    };
    // Returns the mask itself, not a result code: tempo and transport state together are 64 + 1024
    // = 1088.
    virtual uint32_t getProcessContextRequirements() = 0;

protected:
    ~IProcessContextRequirements() = default;
};
inline constexpr Uid kIProcessContextRequirementsIid{0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0};

// ---- edit controller ----

struct ParameterInfo {
    enum {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    // The lasting name of the parameter, used in automation and in the other calls; only
    // getParameterInfo() goes by index.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps, one less than the number of values: 0 is continuous, 1 a switch with
    // the values 0 and 1, and 2 has three values at 0, 0.5 and 1.
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};

enum RestartFlags : int32_t {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    // Asks the host to read getLatencySamples() again. For the effect, latencyFrames() goes from
    // 131 to 67 when Live becomes Studio, and a host still compensating the old figure would be 64
    // frames out.
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
};

// Implemented by the host and called by the controller. A user's gesture is one beginEdit(), any
// number of performEdit() calls and one endEdit() for the same id, so that the host can record it
// as a whole.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32_t flags) = 0;

protected:
    ~IComponentHandler() = default;
};
inline constexpr Uid kIComponentHandlerIid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};

class IPlugView;

class IEditController : public IPluginBase {
public:
    // Takes what the component's getState() wrote, so that the controller shows the values the
    // processor has; setState() below is for the controller's own data.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
    // The array parameter is only a pointer, so sizeof(string) gives 8 here and not 256: the
    // writer must itself stop at 128 units, terminator included.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, char16* string, ParamValue& valueNormalized) = 0;
    // Hosts and automation use the range 0 to 1 throughout; this and the next method convert to
    // and from the parameter's own units.
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // Returns the object instead of a result code, so null is how it says there is no such view. A
    // view returned carries a reference for the caller.
    virtual IPlugView* createView(FIDString name) = 0;

protected:
    ~IEditController() = default;
};
inline constexpr Uid kIEditControllerIid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};

// MIDI controller numbers past the 128 control changes.
enum ControllerNumbers : int16_t { kAfterTouch = 128, kPitchBend = 129, kCountCtrlNumber = 130 };

// VST3 delivers MIDI controllers as parameter changes rather than as input events, so the host
// asks here which parameter stands for a controller on a channel. Numbers run from 0 to
// kCountCtrlNumber - 1, which is 129.
class IMidiMapping : public FUnknown {
public:
    virtual tresult getMidiControllerAssignment(int32_t busIndex, int16_t channel, int16_t midiControllerNumber,
                                                ParamID& id) = 0;

protected:
    ~IMidiMapping() = default;
};
inline constexpr Uid kIMidiMappingIid{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};

// ---- units and program lists ----

inline constexpr UnitID kRootUnitId = 0;
// -1 rather than 0, because 0 is already the root unit; the root itself has this value as its
// parent.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    // Links the unit to the list whose ProgramListInfo has the same id, or is kNoProgramListId.
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32_t programCount;
};

class IUnitInfo : public FUnknown {
public:
    virtual int32_t getUnitCount() = 0;
    virtual tresult getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
    virtual int32_t getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32_t listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32_t programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32_t programIndex, const char* attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32_t programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32_t programIndex, int16_t midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32_t busIndex, int32_t channel,
                                 UnitID& unitId) = 0;
    // The first argument is read by the second: with a program index it names a list, and with an
    // index of -1 it names a unit.
    virtual tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, IBStream* data) = 0;

protected:
    ~IUnitInfo() = default;
};
inline constexpr Uid kIUnitInfoIid{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};

// ---- the editor's view (Linux: an X11 window embedded in the host's) ----

inline constexpr const char* kEditor = "editor";
// Compared by its characters, since the host passes its own copy of the text and the pointers
// differ.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Holds edges, not a position and a size: left 10 and right 810 make a width of 800. The right and
// bottom edges lie just outside the area.
struct ViewRect {
    int32_t left, top, right, bottom;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // For X11 the pointer is not an address: its value is the parent window's id, to be converted
    // to an integer and never dereferenced. removed() ends what this call began.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    // The rectangle goes both ways: the view changes it in place to the nearest size it can take.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

protected:
    ~IPlugView() = default;
};
inline constexpr Uid kIPlugViewIid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};

class IPlugFrame : public FUnknown {
public:
    // The view's request to the host for a new size; the host answers by calling the view's
    // onSize().
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

protected:
    ~IPlugFrame() = default;
};
inline constexpr Uid kIPlugFrameIid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    virtual tresult setContentScaleFactor(float factor) = 0;

protected:
    ~IPlugViewContentScaleSupport() = default;
};
inline constexpr Uid kIPlugViewContentScaleSupportIid{0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F};

// The host's run loop on Linux, asked of the frame: the view's descriptors and timers run on the
// host's main thread.
namespace Linux {

class IEventHandler : public FUnknown {
public:
    // The descriptor is passed along so that one handler can serve several and tell them apart.
    virtual void onFDIsSet(int fd) = 0;

protected:
    ~IEventHandler() = default;
};
inline constexpr Uid kIEventHandlerIid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;

protected:
    ~ITimerHandler() = default;
};
inline constexpr Uid kITimerHandlerIid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};

class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
    // Takes the handler alone, without a descriptor. A handler has to be unregistered before it is
    // destroyed, or the loop would call into a dead object; the same goes for timers.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

protected:
    ~IRunLoop() = default;
};
inline constexpr Uid kIRunLoopIid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};

}  // namespace Linux

// The layouts a host passes by pointer, checked against the interface's published sizes (x86-64
// and other LP64 systems).
static_assert(sizeof(Event) == 48);
// 4 bytes of id, three texts of 256 and 4 of stepCount make 776, already a multiple of 8, so the
// double follows without padding: 776 + 8 + 4 + 4 = 792.
static_assert(sizeof(ParameterInfo) == 792);
// The last field ends at byte 108, and the alignment of the doubles rounds the size up to 112.
static_assert(sizeof(ProcessContext) == 112);
// Five integers take 20 bytes, padding brings them to 24, and seven pointers of 8 add 56.
static_assert(sizeof(ProcessData) == 80);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(sizeof(BusInfo) == 276);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(sizeof(ViewRect) == 16);

}  // namespace vst3abi
