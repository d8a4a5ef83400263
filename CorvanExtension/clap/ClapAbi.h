// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The part of the CLAP plug-in ABI (version 1.x) this plug-in and its test host speak, declared
// here since the system ships no headers for it. Hosts read these structs by their binary layout:
// every field's type and order is the ABI's, natural alignment, nothing packed. Only what is used
// is declared; an extension a host offers that is not listed here is simply never asked for.

#include <cstdint>

extern "C" {

// ---- Versions ----

struct clap_version_t {
    // Three 32-bit numbers take 12 bytes. Where a pointer follows a version in a struct, LP64
    // therefore puts 4 bytes of padding between them.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// The version these declarations follow; a host of any 1.x version shares them.
inline constexpr clap_version_t kClapVersion = {1, 2, 0};
// Only the major number decides: 1.0.3 and 1.9.0 pass, 0.26.0 and 2.0.0 do not. Code that depends
// on a later 1.x has to look at minor itself.
inline constexpr bool clapVersionIsCompatible(clap_version_t v) { return v.major == 1; }

using clap_id = uint32_t;
// 4294967295 marks the absence of an id, so a real port or parameter cannot use it.
inline constexpr clap_id kClapInvalidId = UINT32_MAX;
// Both sizes count the terminating null: a name has room for 255 bytes of text, a path for 1023.
// Arrays inside the structs below are built from them, so another value would move every field
// behind such an array.
inline constexpr uint32_t kClapNameSize = 256;
inline constexpr uint32_t kClapPathSize = 1024;

// ---- Host ----

struct clap_host_t {
    clap_version_t clap_version;
    // The host's own pointer, which the plug-in leaves alone. The functions below receive the
    // struct as their first argument, and through it a host finds its object again.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Answers with the struct that belongs to the id, such as clap_host_params_t for
    // kClapExtParams, or null when the host does not offer it. The caller casts the result, so the
    // compiler cannot notice a wrong pairing of id and struct.
    const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
    // The three requests only ask. The restart, the processing or the on_main_thread call follows
    // later, when the host chooses.
    void (*request_restart)(const clap_host_t* host);
    void (*request_process)(const clap_host_t* host);
    void (*request_callback)(const clap_host_t* host);
};

// ---- Events ----

struct clap_event_header_t {
    // With this size an event can be copied or skipped without knowing its type; a note event
    // gives 40.
    uint32_t size;  // of the whole event, header included
    uint32_t time;  // frame within the block
    // A type has its meaning only within its space, so both are compared before the header is cast
    // to a larger struct.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

inline constexpr uint16_t kClapCoreEventSpace = 0;

// The enum has the 16-bit width of the header's type field. The first four share
// clap_event_note_t, and the two gesture types share clap_event_param_gesture_t.
enum : uint16_t {
    kClapEventNoteOn = 0,
    kClapEventNoteOff = 1,
    kClapEventNoteChoke = 2,
    kClapEventNoteEnd = 3,
    kClapEventNoteExpression = 4,
    kClapEventParamValue = 5,
    kClapEventParamMod = 6,
    kClapEventParamGestureBegin = 7,
    kClapEventParamGestureEnd = 8,
    kClapEventTransport = 9,
    kClapEventMidi = 10,
    kClapEventMidiSysex = 11,
    kClapEventMidi2 = 12,
};

// Bits that combine: a live event that is not to be recorded carries 1 + 2 = 3.
enum : uint32_t {
    kClapEventIsLive = 1u << 0,
    kClapEventDontRecord = 1u << 1,
};

// The key ends at byte 26 and velocity needs an offset divisible by 8, so it starts at 32 and the
// event takes 40 bytes. Since -1 is a wildcard, channel and key are tested before they serve as an
// index.
struct clap_event_note_t {
    clap_event_header_t header;
    int32_t note_id;  // -1: none
    int16_t port_index;
    int16_t channel;  // -1: any
    int16_t key;      // -1: any
    double velocity;  // 0 to 1
};

enum : int32_t {
    kClapNoteExpressionVolume = 0,
    kClapNoteExpressionPan = 1,
    kClapNoteExpressionTuning = 2,
    kClapNoteExpressionVibrato = 3,
    kClapNoteExpressionExpression = 4,
    kClapNoteExpressionBrightness = 5,
    kClapNoteExpressionPressure = 6,
};

// expression_id decides how value is read; the remaining fields choose the notes as in
// clap_event_note_t. Here the key ends at byte 30, value still starts at 32, and the size is again
// 40.
struct clap_event_note_expression_t {
    clap_event_header_t header;
    int32_t expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// param_id ends at byte 20 but the cookie starts at 24; the key ends at 42 but value starts at 48.
// These two gaps lead to the 56 bytes asserted at the end.
struct clap_event_param_value_t {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave out in clap_param_info_t, handed back to spare a search by id.
    // It may be null, and then param_id has to do.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// Laid out like clap_event_param_value_t, but amount is added to the parameter's value and does
// not replace it: 0.5 with an amount of 0.2 plays as 0.7, while the stored value stays 0.5.
struct clap_event_param_mod_t {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};

// Begin and end with the same param_id enclose the value events of one user movement, so the host
// can record them as one.
struct clap_event_param_gesture_t {
    clap_event_header_t header;
    clap_id param_id;
};

// Beats and seconds in fixed point, 31 fractional bits.
using clap_beattime = int64_t;
using clap_sectime = int64_t;
// The factor is 2147483648, which a double holds exactly: 1.5 beats are stored as 3221225472, and
// dividing gives 1.5 back. The shift works on a long long because the result does not fit a 32-bit
// int.
inline constexpr double kClapBeatTimeFactor = static_cast<double>(1LL << 31);
inline constexpr double kClapSecTimeFactor = static_cast<double>(1LL << 31);

// The first four bits tell which fields of clap_event_transport_t are filled in; without its bit a
// field means nothing. The others describe the playback. Playing with a tempo and a beats position
// is 1 + 2 + 16 = 19.
enum : uint32_t {
    kClapTransportHasTempo = 1u << 0,
    kClapTransportHasBeatsTimeline = 1u << 1,
    kClapTransportHasSecondsTimeline = 1u << 2,
    kClapTransportHasTimeSignature = 1u << 3,
    kClapTransportIsPlaying = 1u << 4,
    kClapTransportIsRecording = 1u << 5,
    kClapTransportIsLoopActive = 1u << 6,
    kClapTransportIsWithinPreRoll = 1u << 7,
};

// After flags come 4 bytes of padding, then nine 8-byte fields from byte 24 to 96, then 8 bytes
// for the bar number and the time signature: 104 in all.
struct clap_event_transport_t {
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;      // beats per minute
    // The tempo changes by this much with each frame until the next transport event: from 120 with
    // 0.001, it is 120.1 after 100 frames.
    double tempo_inc;  // per frame
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

struct clap_event_midi_t {
    clap_event_header_t header;
    uint16_t port_index;
    // A short message with its status byte first. It ends at byte 21, and the struct is padded to
    // 24 for its 4-byte alignment.
    uint8_t data[3];
};

// index runs from 0 to size() - 1, and the events come sorted by time. The list and its events are
// the host's, so no pointer from get is kept beyond the call that supplied the list.
struct clap_input_events_t {
    void* ctx;
    uint32_t (*size)(const clap_input_events_t* list);
    const clap_event_header_t* (*get)(const clap_input_events_t* list, uint32_t index);
};

struct clap_output_events_t {
    void* ctx;
    // The list takes a copy, so the event may live on the caller's stack. Events are pushed in
    // order of time; false means that this one was not taken.
    bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---- Processing ----

struct clap_audio_buffer_t {
    // One pointer per channel in either format: frame f of channel c is data32[c][f]. The format
    // not in use may be null.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit c says that channel c holds a single value for the whole block; channels 0 and 1
    // together give 3. It is a hint only, and the samples are written all the same.
    uint64_t constant_mask;
};

struct clap_process_t {
    int64_t steady_time;  // -1: not known
    // Lies within the limits given to activate, and event times in this block stay below it.
    uint32_t frames_count;
    const clap_event_transport_t* transport;  // null: free running
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

using clap_process_status = int32_t;
// Apart from the error, the answers tell the host how long to go on calling: always, while the
// output is not quiet, for the length the tail extension reports, or not until new events or input
// arrive.
enum : int32_t {
    kClapProcessError = 0,
    kClapProcessContinue = 1,
    kClapProcessContinueIfNotQuiet = 2,
    kClapProcessTail = 3,
    kClapProcessSleep = 4,
};

// ---- Plug-in, factory, entry ----

struct clap_plugin_descriptor_t {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // Readers walk the array up to its null entry, so that entry is needed even when no feature is
    // listed.
    const char* const* features;  // null-terminated
};

// The calls nest: init and destroy on the outside, then activate and deactivate, then
// start_processing and stop_processing, with process inside. The processing calls and reset belong
// to the audio thread, the outer pairs to the main thread.
struct clap_plugin_t {
    const clap_plugin_descriptor_t* desc;
    // The plug-in's counterpart to host_data: plain function pointers carry no state, so an
    // instance is reached through this field.
    void* plugin_data;
    bool (*init)(const clap_plugin_t* plugin);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*activate)(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin_t* plugin);
    bool (*start_processing)(const clap_plugin_t* plugin);
    void (*stop_processing)(const clap_plugin_t* plugin);
    void (*reset)(const clap_plugin_t* plugin);
    clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
    const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin_t* plugin);
};

inline constexpr const char* kClapPluginFactoryId = "clap.plugin-factory";

// Descriptors are fetched by index, from 0 to get_plugin_count() - 1, but a plug-in is created by
// its id string. The new instance still needs its init before other use.
struct clap_plugin_factory_t {
    uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory, uint32_t index);
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* plugin_id);
};

// The host finds this struct through the library's exported symbol and reaches the rest from it.
// init precedes get_factory, and deinit comes last; get_factory answers an unknown id with null.
struct clap_plugin_entry_t {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// ---- Extensions ----

inline constexpr const char* kClapExtAudioPorts = "clap.audio-ports";
inline constexpr const char* kClapPortStereo = "stereo";

// Preferring 64 bits only makes sense together with supporting them, so such a port carries 2 + 4
// = 6.
enum : uint32_t {
    kClapAudioPortIsMain = 1u << 0,
    kClapAudioPortSupports64Bits = 1u << 1,
    kClapAudioPortPrefers64Bits = 1u << 2,
    kClapAudioPortRequiresCommonSampleSize = 1u << 3,
};

struct clap_audio_port_info_t {
    clap_id id;
    char name[kClapNameSize];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // The id of the port in the other direction that may share its buffer with this one, or
    // kClapInvalidId when there is none.
    clap_id in_place_pair;
};

// Inputs and outputs are numbered separately, each from 0 to count - 1 for the same is_input. get
// fills the caller's struct, whose contents count only when it returns true.
struct clap_plugin_audio_ports_t {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

inline constexpr const char* kClapExtNotePorts = "clap.note-ports";

// supported_dialects combines these bits, while preferred_dialect names a single one: support for
// the first two is 3, with 1 or 2 as the preference.
enum : uint32_t {
    kClapNoteDialectClap = 1u << 0,
    kClapNoteDialectMidi = 1u << 1,
    kClapNoteDialectMidiMpe = 1u << 2,
    kClapNoteDialectMidi2 = 1u << 3,
};

struct clap_note_port_info_t {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[kClapNameSize];
};

struct clap_plugin_note_ports_t {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
};

inline constexpr const char* kClapExtParams = "clap.params";

// Bits 5 to 9 concern automation and 10 to 14 modulation, each group starting with the general bit
// and refining it after that. An enum parameter also sets the stepped bit; an automatable one is
// then 1 + 32 + 65536 = 65569.
enum : uint32_t {
    kClapParamIsStepped = 1u << 0,
    kClapParamIsPeriodic = 1u << 1,
    kClapParamIsHidden = 1u << 2,
    kClapParamIsReadonly = 1u << 3,
    kClapParamIsBypass = 1u << 4,
    kClapParamIsAutomatable = 1u << 5,
    kClapParamIsAutomatablePerNoteId = 1u << 6,
    kClapParamIsAutomatablePerKey = 1u << 7,
    kClapParamIsAutomatablePerChannel = 1u << 8,
    kClapParamIsAutomatablePerPort = 1u << 9,
    kClapParamIsModulatable = 1u << 10,
    kClapParamIsModulatablePerNoteId = 1u << 11,
    kClapParamIsModulatablePerKey = 1u << 12,
    kClapParamIsModulatablePerChannel = 1u << 13,
    kClapParamIsModulatablePerPort = 1u << 14,
    kClapParamRequiresProcess = 1u << 15,
    kClapParamIsEnum = 1u << 16,
};

// id, flags and cookie fill 16 bytes, name and module bring that to 1296. This is divisible by 8,
// so the three doubles follow without a gap and the struct ends at 1320.
struct clap_param_info_t {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[kClapNameSize];
    char module[kClapPathSize];
    double min_value;
    double max_value;
    double default_value;
};

// get_info takes a position from 0 to count() - 1, the calls after it take the id found there.
// Saved automation refers to the id, so it has to keep its meaning when positions shift.
struct clap_plugin_params_t {
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The capacity includes the terminating null: 8 leaves room for 7 bytes of text.
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Carries parameter events both ways while no blocks are being processed; it never runs at the
    // same time as process.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};

// New values or texts may be announced while the plug-in is active, but the last bit requires it
// to be deactivated.
enum : uint32_t {
    kClapParamRescanValues = 1u << 0,
    kClapParamRescanText = 1u << 1,
    kClapParamRescanInfo = 1u << 2,
    kClapParamRescanAll = 1u << 3,
};

struct clap_host_params_t {
    void (*rescan)(const clap_host_t* host, uint32_t flags);
    // These flags are a set of their own, not the rescan bits above.
    void (*clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host_t* host);
};

inline constexpr const char* kClapExtState = "clap.state";

// A read may deliver less than was asked for, so the reader loops: if 1000 bytes are wanted and
// 256 come, it asks for the other 744. The same holds for writing.
struct clap_istream_t {
    void* ctx;
    int64_t (*read)(const clap_istream_t* stream, void* buffer, uint64_t size);  // 0: end, <0: error
};

struct clap_ostream_t {
    void* ctx;
    int64_t (*write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);  // <0: error
};

struct clap_plugin_state_t {
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

// For changes the host cannot see by itself; a parameter change it is told of already implies a
// changed state.
struct clap_host_state_t {
    void (*mark_dirty)(const clap_host_t* host);
};

inline constexpr const char* kClapExtLatency = "clap.latency";

// Counted in frames, so its duration depends on the sample rate: 480 frames are 10 ms at 48000 Hz.
struct clap_plugin_latency_t {
    uint32_t (*get)(const clap_plugin_t* plugin);
};

struct clap_host_latency_t {
    void (*changed)(const clap_host_t* host);  // main thread, while the plug-in activates
};

inline constexpr const char* kClapExtTail = "clap.tail";

struct clap_plugin_tail_t {
    uint32_t (*get)(const clap_plugin_t* plugin);  // frames; UINT32_MAX: endless
};

struct clap_host_tail_t {
    void (*changed)(const clap_host_t* host);  // main thread
};

inline constexpr const char* kClapExtRender = "clap.render";

enum : int32_t {
    kClapRenderRealtime = 0,
    kClapRenderOffline = 1,
};

struct clap_plugin_render_t {
    // True means that the plug-in cannot run faster than real time, which rules out a quicker
    // offline rendering.
    bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    bool (*set)(const clap_plugin_t* plugin, int32_t mode);
};

inline constexpr const char* kClapExtVoiceInfo = "clap.voice-info";

enum : uint64_t {
    // Two notes on the same key and channel can sound together, told apart by their note_id.
    kClapVoiceInfoSupportsOverlappingNotes = 1u << 0,
};

// voice_count is how many voices the current patch can use, not how many sound now. It lies
// between 1 and voice_capacity.
struct clap_voice_info_t {
    uint32_t voice_count;
    uint32_t voice_capacity;
    uint64_t flags;
};

struct clap_plugin_voice_info_t {
    bool (*get)(const clap_plugin_t* plugin, clap_voice_info_t* info);
};

inline constexpr const char* kClapExtLog = "clap.log";
inline constexpr const char* kClapExtThreadCheck = "clap.thread-check";

// The host's word on which thread the caller is on (any thread may ask).
struct clap_host_thread_check_t {
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
};

// Severity rises up to the fatal level; the last two values name who misbehaves and are no higher
// degree of it.
enum : int32_t {
    kClapLogDebug = 0,
    kClapLogInfo = 1,
    kClapLogWarning = 2,
    kClapLogError = 3,
    kClapLogFatal = 4,
    kClapLogHostMisbehaving = 5,
    kClapLogPluginMisbehaving = 6,
};

struct clap_host_log_t {
    void (*log)(const clap_host_t* host, int32_t severity, const char* msg);
};

// ---- Preset discovery and loading ----

// The factory's id, and the id hosts of the draft asked for (the same factory).
inline constexpr const char* kClapPresetDiscoveryFactoryId = "clap.preset-discovery-factory/2";
inline constexpr const char* kClapPresetDiscoveryFactoryDraftId = "clap.preset-discovery-factory/draft-2";

enum : uint32_t {
    kClapPresetDiscoveryLocationFile = 0,
    kClapPresetDiscoveryLocationPlugin = 1,  // presets inside the plug-in; the location is null
};

enum : uint32_t {
    kClapPresetDiscoveryIsFactoryContent = 1u << 0,
    kClapPresetDiscoveryIsUserContent = 1u << 1,
    kClapPresetDiscoveryIsDemoContent = 1u << 2,
    kClapPresetDiscoveryIsFavorite = 1u << 3,
};

using clap_timestamp = uint64_t;  // seconds since 1970; 0: unknown

struct clap_universal_plugin_id_t {
    const char* abi;  // "clap"
    const char* id;
};

struct clap_preset_discovery_metadata_receiver_t {
    void* receiver_data;
    void (*on_error)(const clap_preset_discovery_metadata_receiver_t* receiver, int32_t os_error,
                     const char* error_message);
    // false: the provider stops calling the receiver.
    bool (*begin_preset)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* name,
                         const char* load_key);
    // From here on the functions describe the preset opened by the latest begin_preset, so that
    // call has to come first; the next one starts another preset.
    void (*add_plugin_id)(const clap_preset_discovery_metadata_receiver_t* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* soundpack_id);
    void (*set_flags)(const clap_preset_discovery_metadata_receiver_t* receiver, uint32_t flags);
    void (*add_creator)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* creator);
    void (*set_description)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* description);
    void (*set_timestamps)(const clap_preset_discovery_metadata_receiver_t* receiver, clap_timestamp creation_time,
                           clap_timestamp modification_time);
    void (*add_feature)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* feature);
    void (*add_extra_info)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* key,
                           const char* value);
};

struct clap_preset_discovery_filetype_t {
    const char* name;
    const char* description;
    // Written without its dot.
    const char* file_extension;
};

// flags and kind are 4 bytes each with a pointer behind them, so both are padded to 8 and the
// struct takes 32.
struct clap_preset_discovery_location_t {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;
};

struct clap_preset_discovery_soundpack_t {
    uint32_t flags;
    // The id that set_soundpack_id refers to when a preset belongs to this pack.
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
};

struct clap_preset_discovery_provider_descriptor_t {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};

// init is where the provider declares its file types, locations and sound packs to the indexer it
// was created with. get_metadata comes after that and reports what one location holds to the
// receiver.
struct clap_preset_discovery_provider_t {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    bool (*init)(const clap_preset_discovery_provider_t* provider);
    void (*destroy)(const clap_preset_discovery_provider_t* provider);
    bool (*get_metadata)(const clap_preset_discovery_provider_t* provider, uint32_t location_kind, const char* location,
                         const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    const void* (*get_extension)(const clap_preset_discovery_provider_t* provider, const char* extension_id);
};

struct clap_preset_discovery_indexer_t {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool (*declare_filetype)(const clap_preset_discovery_indexer_t* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location)(const clap_preset_discovery_indexer_t* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const clap_preset_discovery_indexer_t* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const clap_preset_discovery_indexer_t* indexer, const char* extension_id);
};

struct clap_preset_discovery_factory_t {
    uint32_t (*count)(const clap_preset_discovery_factory_t* factory);
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(const clap_preset_discovery_factory_t* factory,
                                                                         uint32_t index);
    const clap_preset_discovery_provider_t* (*create)(const clap_preset_discovery_factory_t* factory,
                                                      const clap_preset_discovery_indexer_t* indexer,
                                                      const char* provider_id);
};

// The extension's id, and the draft's (the same extension).
inline constexpr const char* kClapExtPresetLoad = "clap.preset-load/2";
inline constexpr const char* kClapExtPresetLoadDraft = "clap.preset-load.draft/2";

// The three values are those found by preset discovery. For a preset inside the plug-in the
// location is null, so load_key alone selects it.
struct clap_plugin_preset_load_t {
    // main thread
    bool (*from_location)(const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
};

// Both answers repeat the kind, location and key of the request, which lets the host match them to
// it.
struct clap_host_preset_load_t {
    void (*on_error)(const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key,
                     int32_t os_error, const char* msg);
    void (*loaded)(const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key);
};

// ---- The panel ----

inline constexpr const char* kClapExtGui = "clap.gui";
inline constexpr const char* kClapWindowApiX11 = "x11";

struct clap_window_t {
    const char* api;
    // The api string tells which member is set, and it is compared by its text, not its address.
    // All members share the same 8 bytes on LP64; x11 is a window's number and not a pointer.
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints_t {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // The ratio counts only when preserve_aspect_ratio is set: 16 and 9 fit a panel of 1600 by
    // 900. One byte of padding after the three flags aligns it to byte 4.
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// Sizes in pixels (physical ones, for X11). All main thread.
struct clap_plugin_gui_t {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    // Opens the panel's life, which the destroy below ends. Scale and size are settled next, then
    // set_parent embeds the panel, or set_transient ties a floating one to a window, before show.
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Replaces the wanted size, in place, with a nearby one the panel can take; the result is what
    // set_size then receives.
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
};

struct clap_host_gui_t {
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    // When was_destroyed is true, the host still calls the panel's destroy to acknowledge it.
    void (*closed)(const clap_host_t* host, bool was_destroyed);
};

inline constexpr const char* kClapExtTimerSupport = "clap.timer-support";

struct clap_plugin_timer_support_t {
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);  // main thread
};

struct clap_host_timer_support_t {
    // The host chooses the id and writes it to timer_id; on_timer passes it back, so several
    // timers can be told apart.
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
};

inline constexpr const char* kClapExtPosixFdSupport = "clap.posix-fd-support";

enum : uint32_t {
    kClapPosixFdRead = 1u << 0,
    kClapPosixFdWrite = 1u << 1,
    kClapPosixFdError = 1u << 2,
};

struct clap_plugin_posix_fd_support_t {
    void (*on_fd)(const clap_plugin_t* plugin, int fd, uint32_t flags);  // main thread
};

struct clap_host_posix_fd_support_t {
    bool (*register_fd)(const clap_host_t* host, int fd, uint32_t flags);
    bool (*modify_fd)(const clap_host_t* host, int fd, uint32_t flags);
    // Comes before the descriptor is closed, because the system may give the same number to
    // another file.
    bool (*unregister_fd)(const clap_host_t* host, int fd);
};

}  // extern "C"

// The layout hosts were built against (LP64).
static_assert(sizeof(clap_event_header_t) == 16);
// The sizes include the 16-byte header. Only totals are compared, so the order of equally large
// fields has to be kept by hand.
static_assert(sizeof(clap_event_note_t) == 40);
static_assert(sizeof(clap_event_param_value_t) == 56);
static_assert(sizeof(clap_event_midi_t) == 24);
static_assert(sizeof(clap_event_note_expression_t) == 40);
static_assert(sizeof(clap_event_transport_t) == 104);
static_assert(sizeof(clap_process_t) == 64);
static_assert(sizeof(clap_audio_buffer_t) == 32);
static_assert(sizeof(clap_param_info_t) == 16 + kClapNameSize + kClapPathSize + 24);
// Tables of pointers are checked by their count, so an added or dropped function stops the build.
static_assert(sizeof(clap_plugin_t) == 12 * sizeof(void*));
static_assert(sizeof(clap_preset_discovery_location_t) == 32);
static_assert(sizeof(clap_window_t) == 2 * sizeof(void*));
static_assert(sizeof(clap_gui_resize_hints_t) == 12);
static_assert(sizeof(clap_plugin_gui_t) == 15 * sizeof(void*));
// The 16 is the 12-byte version with its 4 bytes of padding; nine pointers follow.
static_assert(sizeof(clap_preset_discovery_indexer_t) == 16 + 9 * sizeof(void*));
static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 11 * sizeof(void*));
