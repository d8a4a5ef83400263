-- SPDX-License-Identifier: GPL-3.0-or-later
ardour {
	["type"] = "dsp",
	name = "Corvan Test Tones",
	category = "Instrument",
	license = "MIT",
	author = "Corvan tests",
	description = [[220 Hz and 6 kHz sines, 0.1 each, on every output (ardour.sh feeds them to the effect)]]
}

function dsp_ioconfig ()
	return { [1] = { audio_in = -1, audio_out = -1 } }
end

local rate = 48000
local t = 0

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	local a = {}
	for s = 1, n_samples do
		local x = 2 * math.pi * (t + s - 1) / rate
		a[s] = 0.1 * (math.sin (220 * x) + math.sin (6000 * x))
	end
	t = (t + n_samples) % rate
	for c = 1, #outs do
		outs[c]:set_table (a, n_samples)
	end
end
