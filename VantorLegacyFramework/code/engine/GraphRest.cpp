// SPDX-License-Identifier: GPL-3.0-or-later
// Resting: a patch nothing can hear stops computing until something wakes it.
//
// The rule is "an unheard voice stands still": at rest, nodes that reach no output (an
// oscillator into a closed amplifier) hold their state until the patch wakes, and nodes that do
// reach one sit at a fixed point, so skipping them changes no sample. Rests begin only on a grid
// of 256 internal samples, which every host buffer size reaches at the same frame (the render
// block cuts its slices there), so where a rest begins, and with it what stood still, does not
// depend on how the host cuts its buffers.
//
// A patch that still sounds may rest in part: while no key is down, the nodes at their fixed
// points and fed only by nodes at theirs (the keyboard, released envelopes, a closed amplifier)
// pass time instead of running, on the same grid, with the same wakes, and what nobody hears (the
// oscillators and filter behind that amplifier) stands still as in a full rest. The rest of the
// patch runs as in any pass, and resting off computes the same blocks, bit for bit.

#include <bit>
#include <cstring>

#include "Graph.h"

namespace {

constexpr int64_t kRestGrid = kMaxBlockSize;
constexpr int64_t kPartialRecheck = 8;

bool isInput(const Port& p) { return (p.type & Port::Input) != 0; }
bool isOutput(const Port& p) { return (p.type & Port::Output) != 0; }

bool sameBits(const float4& a, const float4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool allPositiveZero(const float4& v) { return sameBits(v, float4{}); }

// At its fixed point: a node that works out phases never is (they move every frame).
bool settled(const Node& n) { return !n.phasesInUse && n.atRest(); }

}  // namespace

void Graph::prepareResting(std::initializer_list<int> outputPorts, std::initializer_list<Node*> alwaysHeard) {
    restRoots_.clear();
    for (int index : outputPorts)
        if (Port* p = getPort(index); p && p->_owner) restRoots_.push_back(p);
    restAlwaysHeard_.clear();
    for (Node* n : alwaysHeard)
        if (n) restAlwaysHeard_.push_back(n);
    restPorts_.clear();
    for (Node* n : processingList) {
        if (n->isParam) continue;
        n->restBook.inputsBegin = static_cast<int>(restPorts_.size());
        for (int i = 0; i < portCount_; ++i)
            if (ports[i]._owner == n && isInput(ports[i])) restPorts_.push_back(&ports[i]);
        n->restBook.inputsEnd = n->restBook.outputsBegin = static_cast<int>(restPorts_.size());
        for (int i = 0; i < portCount_; ++i)
            if (ports[i]._owner == n && isOutput(ports[i])) restPorts_.push_back(&ports[i]);
        n->restBook.outputsEnd = static_cast<int>(restPorts_.size());
    }
    // The render thread only fills these, within the room reserved here.
    restHeard_.reserve(processingList.size());
    restPortHeard_.assign(static_cast<size_t>(portCount_), 0);
    restHeardPorts_.reserve(static_cast<size_t>(portCount_));
    // Each node is walked at most once, whether the graph's table or the processing list holds it.
    phaseWalk_.reserve(processingList.size() + static_cast<size_t>(nodeCount_));
    phaseDemandStale_ = true;
    restSkipped_.reserve(processingList.size());
    restParams_.reserve(3 * params.size());
}

void Graph::considerResting() {
    if (resting_ || restRoots_.empty() || globals.renderClock % kRestGrid != 0) return;
    const bool continuing = partial_ && snapshotStillHolds(false);
    // A partial rest in force holds until a wake (each skipped node is asked every block); it is
    // widened, or turned into a full rest, on a coarser grid: the checks cost about a twentieth of
    // a partly resting block.
    if (continuing && globals.renderClock % (kPartialRecheck * kRestGrid) != 0) return;
    partial_ = false;
    if (!quietEnoughToRest()) return;
    resting_ = canRest();
    if (!resting_) partial_ = canRestInPart(continuing);
}

bool Graph::quietEnoughToRest() {
    // The cheap refusals first: this runs after every pass on the grid while the patch plays.
    if (Node* synth = synthNode(); synth && !settled(*synth)) return false;
    if (messageQueue.fillCount() != 0 || isResetPending() || isSwitchingState() || isProgramChangeHoldPending() ||
        !isProcessingSynthMessages())
        return false;
    for (Param* p : params)
        if (!p->settled()) return false;

    return globals.blockSize > 0;
}

void Graph::findHeardNodes() {
    // Back from the output ports along every input not closed, output by output: an input that
    // feeds none of a node's heard outputs is not heard through it. The heard nodes carry this
    // check's number.
    if (++restCheck_ == 0) ++restCheck_;
    restHeard_.clear();
    restHeardPorts_.clear();
    auto hear = [this](Node* n) {
        if (!n || n->isParam || n->restBook.heardInCheck == restCheck_) return;
        n->restBook.heardInCheck = restCheck_;
        restHeard_.push_back(n);
    };
    auto hearPort = [this, &hear](const Port* p) {
        Node* owner = p->_owner;
        const size_t at = static_cast<size_t>(p->index);
        if (!owner || owner->isParam || at >= restPortHeard_.size() || restPortHeard_[at] == restCheck_) return;
        restPortHeard_[at] = restCheck_;
        hear(owner);
        restHeardPorts_.push_back(p);
    };
    // The output ports' nodes and those always heard are heard whole: through every open input.
    auto hearWhole = [this, &hear, &hearPort](Node* n) {
        if (!n || n->isParam) return;
        hear(n);
        for (int k = n->restBook.inputsBegin; k < n->restBook.inputsEnd; ++k) {
            const Port* p = restPorts_[static_cast<size_t>(k)];
            if (n->inputClosed(p->index)) continue;
            for (const Port* source : p->sources) hearPort(source);
        }
    };
    for (Port* root : restRoots_) hearWhole(root->_owner);
    for (Node* n : restAlwaysHeard_) hearWhole(n);
    for (size_t i = 0; i < restHeardPorts_.size(); ++i) {
        const Port* out = restHeardPorts_[i];
        const Node* n = out->_owner;
        for (int k = n->restBook.inputsBegin; k < n->restBook.inputsEnd; ++k) {
            const Port* p = restPorts_[static_cast<size_t>(k)];
            if (p->sources.empty() || n->inputClosed(p->index) || !n->inputFeeds(p->index, out->index)) continue;
            for (const Port* source : p->sources) hearPort(source);
        }
    }
}

bool Graph::decimatorSilent() const {
    if (!allPositiveZero(decimatorCarry)) return false;
    for (int j = 0; j < interpolationPhases && interpolationTable; ++j)
        for (const float4& h : interpolationTable[j].history)
            if (!allPositiveZero(h)) return false;
    return true;
}

bool Graph::canRest() {
    if (outputGain.value != outputGain.target || bridgeGain.value != bridgeGain.target) return false;
    if (!decimatorSilent()) return false;

    findHeardNodes();
    for (const Node* heard : restHeard_)
        if (!settled(*heard)) return false;
    const int n = globals.blockSize;
    if (n <= 0) return false;
    // A block read from the history (a cable back against the processing order) stands still
    // at rest with what nobody hears. A heard node reading it through an open input would read
    // the blocks before the rest: they must all be the source's value at rest already.
    for (const Port* h : historyReaders_)
        for (const Port* reader : h->destinations) {
            const Node* owner = reader->_owner;
            if (!owner || owner->restBook.heardInCheck != restCheck_ || owner->inputClosed(reader->index)) continue;
            for (int i = 0; i < kMaxBlockSize; ++i)
                if (!sameBits(h->history[i], h->signal[n - 1])) return false;
        }
    // Every heard node at its fixed point, fed by nodes at theirs, writes its last frame again
    // and again. Only the last frame is looked at: how much of a block came before it depends on
    // the host's buffers. A rest is silence: the outputs are +0, so a resting block writes
    // nothing at all.
    for (const Port* root : restRoots_)
        if (!allPositiveZero(root->signal[n - 1])) return false;

    takeRestSnapshot();
    return true;
}

bool Graph::canRestInPart(bool continuing) {
    // The nodes at their fixed points fed only by nodes at theirs: every node at rest, less
    // each fed through an input it does not close by one that is not, until none is left to
    // drop. An input closed by a node that stays at rest (an amplifier shut by a released
    // envelope) stays closed: what feeds it runs on unheard, but cannot move the node.
    for (Node* n : processingList) {
        if (n->isParam) continue;
        // A node that passed time or stood still in the partial rest before this check keeps its
        // filled outputs.
        Node::RestBook& book = n->restBook;
        book.primed = continuing && (book.skipped || book.still) && book.primed;
        book.skipped = settled(*n) && !n->holdsStillAtRest();
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (Node* n : processingList) {
            if (n->isParam || !n->restBook.skipped) continue;
            bool fedByMoving = false;
            for (int k = n->restBook.inputsBegin; k < n->restBook.inputsEnd && !fedByMoving; ++k) {
                const Port* p = restPorts_[static_cast<size_t>(k)];
                if (p->sources.empty() || n->inputClosed(p->index)) continue;
                for (const Port* source : p->sources) {
                    const Node* owner = source->_owner;
                    if (owner && !owner->isParam && !owner->restBook.skipped) fedByMoving = true;
                }
            }
            if (!fedByMoving) continue;
            n->restBook.skipped = n->restBook.primed = false;
            changed = true;
        }
    }
    restSkipped_.clear();
    for (Node* n : processingList)
        if (!n->isParam && n->restBook.skipped) restSkipped_.push_back(n);
    if (restSkipped_.empty()) return false;

    // What nobody hears stands still, as in a full rest (a voice whose envelope closed its
    // amplifier, while the echo after it rings on), once nothing can open what shuts it out
    // before a wake: every heard node closing an input only passes time, and so does every
    // heard node feeding such an input (a closed attenuator's control must stay finite).
    findHeardNodes();
    bool shutOut = true;
    for (const Node* n : restHeard_) {
        for (int k = n->restBook.inputsBegin; k < n->restBook.inputsEnd && shutOut; ++k) {
            const Port* p = restPorts_[static_cast<size_t>(k)];
            if (p->sources.empty() || !n->inputClosed(p->index)) continue;
            if (!n->restBook.skipped) shutOut = false;
            for (const Port* source : p->sources) {
                const Node* owner = source->_owner;
                if (owner && !owner->isParam && owner->restBook.heardInCheck == restCheck_ && !owner->restBook.skipped)
                    shutOut = false;
            }
        }
        if (!shutOut) break;
    }
    for (Node* n : processingList) {
        if (n->isParam) continue;
        Node::RestBook& book = n->restBook;
        book.still = shutOut && book.heardInCheck != restCheck_;
        if (!book.still && !book.skipped) book.primed = false;
        // What reads it through a closed input (an amplifier shut at exactly 0, whose product
        // keeps the sign of a zero) reads its last frame from now on, not what lies beyond the
        // block just computed, whose length the host's buffers decided.
        if (book.still && !book.primed) holdLastFrames(*n);
    }
    takeRestSnapshot();
    return true;
}

void Graph::takeRestSnapshot() {
    restParams_.clear();
    for (Param* p : params) {
        restParams_.push_back(p->value);
        restParams_.push_back(p->smoother.value);
        restParams_.push_back(p->smoother.target);
    }
    restSnapshot_.edits = editGeneration.load(std::memory_order_acquire);
    restSnapshot_.tempo = getEffectiveTempo();
    restSnapshot_.rate = globals.hostRate;
    restSnapshot_.oversampling = globals.oversampling;
    restSnapshot_.power = outputGain.target;
    restSnapshot_.dynamic = isDynamicProcessingAllowed();
    restSnapshot_.tracking = phaseTracking;
}

bool Graph::snapshotStillHolds(bool withParameters) {
    const RestSnapshot& s = restSnapshot_;
    if (editGeneration.load(std::memory_order_acquire) != s.edits || getEffectiveTempo() != s.tempo ||
        globals.hostRate != s.rate || globals.oversampling != s.oversampling || outputGain.target != s.power ||
        isDynamicProcessingAllowed() != s.dynamic || phaseTracking != s.tracking)
        return false;
    if (isResetPending() || isSwitchingState() || isProgramChangeHoldPending() || !isProcessingSynthMessages())
        return false;
    if (!withParameters) return true;
    if (restParams_.size() != 3 * params.size()) return false;
    const float* v = restParams_.data();
    for (const Param* p : params) {
        if (!p->settled() || p->value != v[0] || p->smoother.value != v[1] || p->smoother.target != v[2]) return false;
        v += 3;
    }
    return true;
}

bool Graph::restBlock(bool quiet) {
    // A buffer's first slice, or one a host's parameter event reached, compares the parameters:
    // a scan of them all every slice cost more than the rest of a resting slice.
    const bool withParameters = firstRenderInBuffer_ || parameterEventSeen_;
    parameterEventSeen_ = false;
    if (!resting_ && !partial_) return false;
    if (!quiet || !snapshotStillHolds(withParameters)) {
        resting_ = partial_ = false;
        return false;
    }
    if (partial_) {
        for (Node* n : restSkipped_)
            if (!settled(*n)) {
                partial_ = false;
                break;
            }
        return false;
    }
    for (Node* n : restHeard_)
        if (!settled(*n)) {
            resting_ = false;
            return false;
        }
    if (restingEnabled.load(std::memory_order_relaxed)) {
        for (Node* n : restHeard_) n->passTime(globals.blockSize);
    } else {
        restingPass();
    }
    globals.renderClock += globals.blockSize;
    countRestedFrames(globals.hostFramesPerBlock);
    return true;
}

void Graph::restingPass() {
    // What nobody hears stands still and reads as its last block; the rest runs as in a pass.
    for (Node* n : processingList)
        n->processed = n->isParam || n->restBook.heardInCheck == restCheck_ ? 0 : 1;
    for (Node* n : processingList) {
        if (n->isParam || n->processed) continue;
        n->process();
        n->processed = 1;
    }
    for (Node* n : processingList)
        if (n->isParam) n->postProcess();
    // The history stands still with what nobody hears (no heard node reads it).
}

void Graph::holdLastFrames(Node& node) {
    // Its first block at its fixed point: a node at rest may have reached that point within the
    // last block without having written it yet (a smoother's last step). What it wrote now it
    // would write every block, which the nodes that run read whole from now on (through cables
    // or directly), whatever the blocks' length.
    const int n = globals.blockSize;
    for (int k = node.restBook.outputsBegin; k < node.restBook.outputsEnd && n > 0; ++k) {
        Port* p = restPorts_[static_cast<size_t>(k)];
        // Written whole: a held value from an earlier fill may no longer be there.
        p->forgetHeld();
        p->fillHeld(p->signal[n - 1], kMaxBlockSize);
    }
    node.restBook.primed = true;
}

bool Graph::partialPass() {
    // Called by render(), within the slice's hold on the render gate. A message waits for the next
    // slice, which it wakes.
    if (!partial_) return false;
    const bool skip = restingEnabled.load(std::memory_order_relaxed);
    clearProcessedFlags();
    for (Node* node : passViewChecked_ ? passNodes_ : processingList) {
        if (node->isParam) continue;
        Node::RestBook& book = node->restBook;
        if (book.still) {
            // Unheard: stands still whether resting is on or off, so both give the same sound.
        } else if (book.skipped && book.primed && skip) {
            node->passTime(globals.blockSize);
        } else {
            node->process();
            if (book.skipped && !book.primed) holdLastFrames(*node);
        }
        node->processed = 1;
    }
    partlyRestedFrames_.fetch_add(globals.hostFramesPerBlock, std::memory_order_relaxed);
    return true;
}
