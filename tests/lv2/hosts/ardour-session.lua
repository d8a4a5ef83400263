-- SPDX-License-Identifier: GPL-3.0-or-later
-- Fed to ardour7-lua by ardour.sh: one step of the test a run, on the "None (Dummy)" backend.
-- Usage: ardour7-lua ardour-session.lua STEP SESSION_DIR OUT_DIR [ARGUMENTS]
-- The plug-in is the LV2 one, or with CORVAN_ARDOUR_FORMAT=vst3 the VST3 class whose id is
-- CORVAN_ARDOUR_ID. A PORT is a port index (LV2), or "label:TITLE" (the parameter of that title).
--
--   instrument          creates the session: a MIDI track "Corvan" with a region of two notes
--                       (A4, then E5) and the instrument, on the plug-in's own patch (default.wav)
--   preset LABEL        loads the preset LABEL from Ardour's preset list (preset.wav)
--   controls PORT...    what Ardour makes of those control ports: "port=INDEX|LABEL|PRINT_FMT|
--                       ENUMERATION|INTEGER" lines; saves and exports nothing
--   control PORT VALUE  sets the control input of port index PORT to VALUE (control.wav)
--   reload PORT         reads that control back (reloaded.wav); saves nothing
--   window PORT         creates the session for Ardour's own windows: a MIDI track "Corvan" with
--                       the instrument; "route=ID", "processor=ID" (the plug-in's) and
--                       "value=V" (the control of PORT); exports nothing
--   read PORT           the control of PORT: "value=V"; saves and exports nothing
--   effect              creates a session of its own: an audio track "Tones" with two tones,
--                       220 Hz and 6 kHz, from the Lua processor of ardour-tones.lua (dry.wav)
--   wet                 puts the effect after the tones (wet.wav)
--   bypass              bypasses the effect as Ardour's mixer strip does (bypassed.wav)
--
-- Every step but the first of each plug-in opens the session the step before saved; each that
-- exports saves it again before its export. Ardour 7.3 now and then dies freeing its export graph, after the
-- file is written: a step does one export, as its last deed, so that whatever it found is written
-- by then. That goes to OUT_DIR/STEP.txt as "key=value" lines as the step goes, "exporting=NAME"
-- and "frames=N" just before the export and "complete=1" at the very end.

local step, session_dir, out_dir = arg[1], arg[2], arg[3]
local RATE = 48000
local NAME = "corvan"
local VST3 = os.getenv("CORVAN_ARDOUR_FORMAT") == "vst3"
local TYPE = VST3 and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local INSTRUMENT = VST3 and os.getenv("CORVAN_ARDOUR_ID") or "urn:corvan:lv2:instrument"
local EFFECT = VST3 and os.getenv("CORVAN_ARDOUR_ID") or "urn:corvan:lv2:effect"
-- Ardour's own "WAV @ session-rate" export preset (16-bit, not normalized).
local WAV_PRESET = "75969a1c-3133-4694-864b-a1fa50e43348"
-- A4 and E5, 1.5 s each and 0.5 s apart at the session's 120 bpm (two beats a second); the
-- export goes on 1 s after the second for its release.
local NOTES = { { note = 69, beat = 0 }, { note = 76, beat = 4 } }
local NOTE_BEATS = 3
local SECONDS = 4.5

local results = assert(io.open(out_dir .. "/" .. step .. ".txt", "w"))
local function result(key, val)
  results:write(key .. "=" .. tostring(val) .. "\n")
  results:flush()
end
local function check(ok, what)
  if not ok then
    result("failed", what)
    error(what, 2)
  end
end

local function open_session(create)
  AudioEngine:set_backend("None (Dummy)", "", "")
  local s
  if create then
    s = create_session(session_dir, NAME, RATE)
  else
    s = load_session(session_dir, NAME)
  end
  check(s ~= nil, (create and "create_session " or "load_session ") .. session_dir .. " failed")
  -- The plug-in scan (opening the session runs it).
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.type == TYPE then
      result("plugin", p.unique_id .. " " .. p.name)
    end
  end
end

local function track_named(name)
  local track = Session:route_by_name(name)
  check(not track:isnil(), "the session has no track " .. name)
  return track
end

-- The n-th plug-in of a track, checked to be the one named.
local function plugin_of(track, n, uri)
  local proc = track:nth_plugin(n)
  check(not proc:isnil(), track:name() .. " has no plug-in " .. n)
  check(proc:to_insert():plugin(0):unique_id() == uri, track:name() .. "'s plug-in " .. n .. " is not " .. uri)
  return proc
end

local function add_plugin(track, uri, index)
  local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, TYPE, "")
  check(not proc:isnil(), "Ardour could not make " .. uri)
  check(track:add_processor_by_index(proc, index, nil, true) == 0, track:name() .. " refused " .. uri)
  return proc
end

-- A port index, or the index of the parameter titled as "label:TITLE" says.
local function port_of(plugin, text)
  text = text or ""
  local title = text:match("^label:(.*)$")
  if not title then
    return tonumber(text)
  end
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_label(i) == title then
      return i
    end
  end
  return nil
end

local function control_of(proc, port)
  local plugin = proc:to_insert():plugin(0)
  local port_index = port_of(plugin, port)
  check(port_index ~= nil, "no port " .. tostring(port))
  check(plugin:parameter_is_control(port_index) and plugin:parameter_is_input(port_index),
    "port " .. port_index .. " is no control input")
  local c = proc:to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port_index), false)
  check(not c:isnil(), "no control for port " .. port_index)
  result("control", plugin:parameter_label(port_index))
  return c
end

local function save()
  check(Session:save_state("", false, false, false, false, false) == 0, "saving the session failed")
end

-- Exports 0 to SECONDS to OUT_DIR/NAME.wav: the step's last deed.
local function export(name)
  local e = Session:simple_export()
  e:set_name(name)
  e:set_folder(out_dir)
  check(e:set_preset(WAV_PRESET), "no export preset " .. WAV_PRESET)
  e:set_range(0, math.floor(SECONDS * RATE))
  result("exporting", name)
  result("frames", math.floor(SECONDS * RATE))
  check(e:run_export(), "the export of " .. name .. " failed")
  result("exported", name)
end

if step == "instrument" then
  open_session(true)
  local track = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Corvan",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
  check(not track:isnil(), "no MIDI track")
  -- Ardour's Lua has no import and no MIDI region factory: a stretch of the empty track, bounced,
  -- gives a MIDI region with a file of its own, which takes the notes.
  local region = track:bounce_range(0, math.floor(SECONDS * RATE), ARDOUR.InterThreadInfo(),
    ARDOUR.LuaAPI.nil_proc(), false, "notes")
  check(not region:isnil() and not region:to_midiregion():isnil(), "the bounce gave no MIDI region")
  local model = region:to_midiregion():model()
  local diff = model:new_note_diff_command("notes")
  for _, n in ipairs(NOTES) do
    diff:add(ARDOUR.LuaAPI.new_noteptr(0, Temporal.Beats(n.beat, 0), Temporal.Beats(NOTE_BEATS, 0), n.note, 100))
  end
  model:apply_command(Session, diff)
  track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
  result("region", region:name())
  add_plugin(track, INSTRUMENT, 0)
  save()
  export("default")

elseif step == "preset" then
  open_session(false)
  local plugin = plugin_of(track_named("Corvan"), 0, INSTRUMENT):to_insert():plugin(0)
  -- The preset menu's list (of a VST3 plug-in, the instance's: the label asked for, when the
  -- list has it), then one of it by its label.
  local label = arg[4] or ""
  local preset = plugin:preset_by_label(label)
  if VST3 then
    if preset then
      result("preset", preset.label)
    end
  else
    for p in plugin:get_info():get_presets(false):iter() do
      result("preset", p.label)
    end
  end
  check(preset ~= nil, "no preset \"" .. label .. "\"")
  check(plugin:load_preset(preset), "load_preset \"" .. label .. "\" failed")
  result("loaded", plugin:last_preset().label)
  save()
  export("preset")

elseif step == "controls" then
  open_session(false)
  local plugin = plugin_of(track_named("Corvan"), 0, INSTRUMENT):to_insert():plugin(0)
  for i = 4, #arg do
    local port = tonumber(arg[i])
    check(port ~= nil, "no port index " .. tostring(arg[i]))
    local _, t = plugin:get_parameter_descriptor(port, ARDOUR.ParameterDescriptor())
    local d = t[2]
    result("port", table.concat({ port, plugin:parameter_label(port), d.print_fmt, tostring(d.enumeration),
      tostring(d.integer_step) }, "|"))
  end

elseif step == "control" then
  open_session(false)
  local proc = plugin_of(track_named("Corvan"), 0, INSTRUMENT)
  local control, value = control_of(proc, arg[4]), tonumber(arg[5] or "")
  check(value ~= nil, "no value given")
  result("before", control:get_value())
  control:set_value(value, PBD.GroupControlDisposition.NoGroup)
  result("value", control:get_value())
  -- The plug-in takes a control's change into its patch in run(); a save before that keeps the
  -- old patch (and Ardour the new value). A user saves after the engine ran.
  check(ARDOUR.LuaAPI.wait_for_process_callback(4, 2000), "the engine ran no process cycle within 2 s")
  save()
  export("control")

elseif step == "reload" then
  open_session(false)
  local proc = plugin_of(track_named("Corvan"), 0, INSTRUMENT)
  result("last_preset", proc:to_insert():plugin(0):last_preset().label)
  result("value", control_of(proc, arg[4]):get_value())
  export("reloaded")

elseif step == "window" then
  open_session(true)
  local track = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Corvan",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
  check(not track:isnil(), "no MIDI track")
  local proc = add_plugin(track, INSTRUMENT, 0)
  result("route", track:to_stateful():id():to_s())
  result("processor", proc:to_stateful():id():to_s())
  result("value", control_of(proc, arg[4]):get_value())
  save()

elseif step == "read" then
  open_session(false)
  result("value", control_of(plugin_of(track_named("Corvan"), 0, INSTRUMENT), arg[4]):get_value())

elseif step == "effect" then
  open_session(true)
  local track = Session:new_audio_track(2, 2, nil, 1, "Tones", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
  check(not track:isnil(), "no audio track")
  local tones = ARDOUR.LuaAPI.new_luaproc(Session, "Corvan Test Tones")
  check(not tones:isnil(), "no Lua processor \"Corvan Test Tones\" (ardour-tones.lua)")
  check(track:add_processor_by_index(tones, 0, nil, true) == 0, "the track refused the tones")
  save()
  export("dry")

elseif step == "wet" then
  open_session(false)
  local track = track_named("Tones")
  check(track:nth_plugin(0):name() == "Corvan Test Tones", "the reopened track has lost its tones")
  add_plugin(track, EFFECT, 1)
  save()
  export("wet")

elseif step == "bypass" then
  open_session(false)
  local proc = plugin_of(track_named("Tones"), 1, EFFECT)
  proc:to_insert():enable(false)
  result("enabled", proc:to_insert():enabled())
  save()
  export("bypassed")

else
  check(false, "no step \"" .. tostring(step) .. "\"")
end

close_session()
result("complete", 1)
results:close()
