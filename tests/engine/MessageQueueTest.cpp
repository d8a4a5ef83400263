// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "TestGraph.h"

namespace {

// One queued message takes 24 bytes, an 8-byte time and four 4-byte fields, so fill counts in
// these tests are checked as multiples of this size.
constexpr size_t kRecord = sizeof(SynthMessage);

// Record i of a test sequence: every field derived from i, with the time using its high bits.
SynthMessage sequenced(int i) {
    // For i = 2 this gives type -1002, data -36, a = 2.25 and b = -1.0. The halves and quarters
    // are exact in a float, so records can be compared with plain equality, and the differing
    // formulas make swapped fields show up.
    return SynthMessage{0x0123456789000000ull + static_cast<uint64_t>(i), -1000 - i, i * 7 - 50,
                        static_cast<float>(i) + 0.25f, -static_cast<float>(i) * 0.5f};
}

// Goes through the public messageSynth call rather than writing to messageQueue, so the tests
// cover the same path that engine callers take.
void post(Graph& g, const SynthMessage& m) { g.messageSynth(m.time, m.type, m.data, m.a, m.b); }

// Uses EXPECT rather than ASSERT, so one bad record reports every field that differs. Inside
// loops, SCOPED_TRACE adds the index.
void expectRecord(const RecordingSynthNode::Record& r, const SynthMessage& m) {
    EXPECT_EQ(r.time, m.time);
    EXPECT_EQ(r.type, m.type);
    EXPECT_EQ(r.data, m.data);
    EXPECT_EQ(r.a, m.a);
    EXPECT_EQ(r.b, m.b);
}

// Records the calls of both immediate onMessage forms.
class ImmediateNode : public Node {
public:
    // One entry per call, in argument order with data first and type second. The entry's length
    // tells the two forms apart: 3 values for the single-value form, 6 for the four-value form.
    std::vector<std::vector<float>> calls;
    explicit ImmediateNode(Graph* g) : Node(g, "immediate", -1) {}
    void onMessage(int data, int type, float value) override {
        calls.push_back({static_cast<float>(data), static_cast<float>(type), value});
    }
    void onMessage(int data, int type, float a, float b, float c, float d) override {
        calls.push_back({static_cast<float>(data), static_cast<float>(type), a, b, c, d});
    }
    using Node::onMessage;
    void process() override {}
};

}  // namespace

// ---- capacity and wrap-around ----

TEST(MessageQueueCapacity, HoldsAtMost682RecordsAndDropsTheNext) {
    // Fills the queue to the last whole record, overflows it, then drains. 682 * 24 = 16368 bytes,
    // which leaves 16 free, too few for another record.
    TestEngine e(buildSynthOnly);
    TestGraph& g = *e.graph;
    const size_t fit = Graph::kMessageQueueBytes / kRecord;
    ASSERT_EQ(fit, 682u);
    for (size_t i = 0; i < fit; ++i) post(g, sequenced(static_cast<int>(i)));
    ASSERT_EQ(g.messageQueue.fillCount(), fit * kRecord);
    ASSERT_LT(g.messageQueue.space(), kRecord);  // 16 bytes free

    // Two overflowing posts with numbers outside 0 to 681, so if either displaced or overwrote a
    // stored record the comparison below would show it.
    post(g, sequenced(9999));  // dropped, silently
    post(g, sequenced(9998));
    EXPECT_EQ(g.messageQueue.fillCount(), fit * kRecord);

    g.checkSynthMessages();
    // A reference, not a copy: the later drain appends to the same vector, which is why the final
    // size check expects fit + 1.
    const auto& got = g.synth->received;
    ASSERT_EQ(got.size(), fit);
    for (size_t i = 0; i < fit; ++i) {
        SCOPED_TRACE(i);
        expectRecord(got[i], sequenced(static_cast<int>(i)));
    }
    EXPECT_EQ(g.messageQueue.fillCount(), 0u);

    // Room again once drained.
    post(g, sequenced(5));
    g.checkSynthMessages();
    ASSERT_EQ(got.size(), fit + 1);
    expectRecord(got.back(), sequenced(5));
}

// Sends 3000 numbered records in uneven batches, draining fully after each one, so that the write
// position passes the end of the ring at different points within a record.
TEST(MessageQueueCapacity, RecordsStraddlingTheRingEndArriveIntact) {
    TestEngine e(buildSynthOnly);
    TestGraph& g = *e.graph;
    const int total = 3000;  // over four laps of the ring
    // No batch exceeds 682, the most an empty ring holds, so nothing is dropped. The six add up to
    // 1036; in the third round the 682 is cut to the 585 records still missing from 3000.
    const int batches[] = {37, 5, 300, 1, 682, 11};
    int written = 0, straddling = 0, batch = 0;
    while (written < total) {
        const int n = std::min(batches[batch++ % 6], total - written);
        for (int i = 0; i < n; ++i, ++written) {
            // Byte offset of this record, assuming writing began at 0 and no record was dropped.
            // Record 682 starts at 16368 and has 16 bytes before the end, so it splits 16/8;
            // record 1365 starts 8 bytes before the end and splits 8/16.
            const size_t start = (static_cast<size_t>(written) * kRecord) % Graph::kMessageQueueBytes;
            if (start + kRecord > Graph::kMessageQueueBytes) ++straddling;
            post(g, sequenced(written));
        }
        g.checkSynthMessages();
        // An empty queue before the next batch is what lets the full batch of 682 fit and keeps
        // the offset calculation valid.
        ASSERT_EQ(g.messageQueue.fillCount(), 0u);
    }
    // Guards the test itself: without split records it would prove nothing. Records 682, 1365 and
    // 2730 split, while the third lap ends exactly where record 2048 begins.
    ASSERT_GE(straddling, 3);  // the ring length is no multiple of 24: splits of 16/8 and 8/16 bytes
    const auto& got = g.synth->received;
    ASSERT_EQ(got.size(), static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) {
        SCOPED_TRACE(i);
        expectRecord(got[i], sequenced(i));
    }
}

// ---- draining ----

TEST(MessageQueueDrain, SwitchedOffKeepsRecordsUntilSwitchedOn) {
    TestEngine e(buildSynthOnly);
    TestGraph& g = *e.graph;
    const auto& got = g.synth->received;

    // With processing off, neither a direct drain nor a render may consume anything. The five
    // records stay queued as 120 bytes and arrive in order after the switch back on.
    g.flagStopProcessingSynthMessages();
    for (int i = 0; i < 5; ++i) post(g, sequenced(i));
    g.checkSynthMessages();
    g.render();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(g.messageQueue.fillCount(), 5 * kRecord);
    g.flagStartProcessingSynthMessages();
    g.checkSynthMessages();
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) expectRecord(got[i], sequenced(i));

    // A preset switch holds them the same way.
    g.beginSwitchingState();
    for (int i = 5; i < 9; ++i) post(g, sequenced(i));
    g.render();
    EXPECT_EQ(got.size(), 5u);
    g.endSwitchingState();
    g.render();
    ASSERT_EQ(got.size(), 9u);
    for (int i = 5; i < 9; ++i) expectRecord(got[i], sequenced(i));
}

// A drain is bounded by what was queued when it began. Without that bound, a handler that posts a
// message for each one it receives could keep a single drain running without end.
TEST(MessageQueueDrain, DeliversOnlyTheRecordsPresentAtTheStart) {
    TestEngine e(buildSynthOnly);
    TestGraph& g = *e.graph;
    RecordingSynthNode& synth = *g.synth;
    bool added = false;
    synth.onReceive = [&](const RecordingSynthNode::Record&) {
        if (!added) {
            added = true;
            post(g, sequenced(3));  // the render thread itself queues more mid-drain
        }
    };
    for (int i = 0; i < 3; ++i) post(g, sequenced(i));
    g.checkSynthMessages();
    ASSERT_EQ(synth.received.size(), 3u);
    // Record 3, posted by the handler during the drain, is still waiting here and is delivered by
    // the second call.
    EXPECT_EQ(g.messageQueue.fillCount(), kRecord);
    g.checkSynthMessages();
    ASSERT_EQ(synth.received.size(), 4u);
    for (int i = 0; i < 4; ++i) expectRecord(synth.received[i], sequenced(i));
}

TEST(MessageQueueDrain, StopsMidDrainWhenSwitchedOff) {
    TestEngine e(buildSynthOnly);
    TestGraph& g = *e.graph;
    RecordingSynthNode& synth = *g.synth;
    // The handler turns processing off from inside the drain, on the record whose data is 1 * 7 -
    // 50 = -43. The drain therefore has to look at the flag between records, not just at its
    // start.
    synth.onReceive = [&](const RecordingSynthNode::Record& r) {
        if (r.data == sequenced(1).data) g.flagStopProcessingSynthMessages();  // e.g. a program change
    };
    for (int i = 0; i < 5; ++i) post(g, sequenced(i));
    g.checkSynthMessages();
    ASSERT_EQ(synth.received.size(), 2u);  // the record that switched it off is consumed
    // Records 2, 3 and 4 stay queued and keep their order. Record 1 is already consumed, so the
    // second drain does not trigger the handler's stop again.
    EXPECT_EQ(g.messageQueue.fillCount(), 3 * kRecord);
    g.flagStartProcessingSynthMessages();
    g.checkSynthMessages();
    ASSERT_EQ(synth.received.size(), 5u);
    for (int i = 0; i < 5; ++i) expectRecord(synth.received[i], sequenced(i));
}

// Assembles the graph by hand instead of through TestEngine, so that the test itself decides when
// setSignalPathReady is called. A message posted earlier is kept, not lost, and arrives with the
// first drain afterwards.
TEST(MessageQueueDrain, NothingBeforeSignalPathReady) {
    TestSoundDevice device;
    TestGraph graph;
    Vizer vizer(&device, &graph, ".crvs", ".crvp", "Corvan", false, "/res/", "/app/", "/shared/", "/caches/");
    RecordingSynthNode synth(&graph);
    // The graph gets a pointer to a local. Locals are destroyed in reverse order, so the node goes
    // before the graph it was built on.
    graph.synth = &synth;
    post(graph, sequenced(0));
    graph.checkSynthMessages();
    EXPECT_TRUE(synth.received.empty());
    EXPECT_EQ(graph.messageQueue.fillCount(), kRecord);
    graph.setSignalPathReady();
    graph.checkSynthMessages();
    ASSERT_EQ(synth.received.size(), 1u);
    expectRecord(synth.received[0], sequenced(0));
}

// ---- messageNode ----

TEST(MessageQueueMessageNode, NullNodePrintsOneLine) {
    // Both overloads must reject a null node with the same single line and return, leaving nothing
    // behind in the queue.
    TestEngine e(buildSynthOnly);
    testing::internal::CaptureStderr();
    e.graph->messageNode(nullptr, 1, 0, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "messageNode: node is null!\n");
    testing::internal::CaptureStderr();
    e.graph->messageNode(nullptr, 1, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "messageNode: node is null!\n");
    EXPECT_EQ(e.graph->messageQueue.fillCount(), 0u);
}

TEST(MessageQueueMessageNode, CallsTheNodeAtOnceBypassingTheQueue) {
    // Filled in by the build callback, which captures them by reference, so that the test can
    // reach the nodes it added.
    ImmediateNode* node = nullptr;
    Param* param = nullptr;
    TestEngine e([&](TestGraph& g) {
        buildSynthOnly(g);
        node = g.add<ImmediateNode>("immediate");
        param = g.addKParam("level", g.nextNodeIndex++, 10, 0.0f, 1.0f, 0.0f, 0, nullptr);
    });
    TestGraph& g = *e.graph;
    ASSERT_NE(param, nullptr);
    g.flagStopProcessingSynthMessages();  // would hold anything that went through the queue

    g.messageNode(node, 3, 1, 0.75f);
    g.messageNode(node, 4, 2, 0.1f, 0.2f, 0.3f, 0.4f);
    ASSERT_EQ(node->calls.size(), 2u);
    // The second and third arguments of messageNode arrive as data and type, in that order.
    EXPECT_EQ(node->calls[0], (std::vector<float>{3.0f, 1.0f, 0.75f}));
    EXPECT_EQ(node->calls[1], (std::vector<float>{4.0f, 2.0f, 0.1f, 0.2f, 0.3f, 0.4f}));

    // The parameter reads 0.5 straight after the call, with no drain or render in between.
    g.messageNode(param, -1, 0, 0.5f);
    EXPECT_FLOAT_EQ(param->getValue(), 0.5f);
    EXPECT_EQ(g.messageQueue.fillCount(), 0u);
    EXPECT_TRUE(g.synth->received.empty());
}

// ---- concurrency ----

// Three producers (as the main, MIDI and render threads) and one draining consumer. Each record
// carries its producer and sequence number in every field, so a torn or mixed record shows.
class MessageQueueStress : public testing::TestWithParam<bool> {};

// Runs once paced and once flooding. Both runs require whole records in rising order per producer;
// the paced run also requires that none is missing.
TEST_P(MessageQueueStress, RecordsStayWholeAndInOrderPerProducer) {
    const bool paced = GetParam();  // paced producers never overfill, so nothing may be lost
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 20000;
    TestEngine e(buildSynthOnly);
    TestGraph& g = *e.graph;
    RecordingSynthNode& synth = *g.synth;
    synth.received.reserve(kProducers * kPerProducer);
    // Bounds the waiting loops, so a stalled queue ends in a failed assertion rather than a hung
    // test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);

    std::atomic<int> producersDone{0};
    std::atomic<bool> timedOut{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Holding at half full leaves ample room. All three producers may pass this check
                // together and then add one record each, at most 8192 + 3 * 24 = 8264 of 16384
                // bytes.
                while (paced && g.messageQueue.fillCount() > Graph::kMessageQueueBytes / 2) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        timedOut = true;
                        // A producer that gives up still counts as done, otherwise the consumer
                        // would wait for it until its own deadline.
                        producersDone.fetch_add(1);
                        return;
                    }
                    std::this_thread::yield();
                }
                // Producer 2 with i = 5 gives 0x200000005: the producer sits in the high half and
                // the sequence number in the low half, so a time put together from two records no
                // longer matches its other fields.
                const uint64_t time = (static_cast<uint64_t>(p) << 32) | static_cast<uint32_t>(i);
                g.messageSynth(time, p, i, static_cast<float>(i), static_cast<float>(p));
            }
            producersDone.fetch_add(1);
        });
    }
    std::thread consumer([&] {
        // Drain until every producer finished and a final drain found nothing left.
        while (true) {
            // Read before draining and before the fill check. Once all producers are seen as done
            // nothing more can be queued, so an empty ring then really is the end; in the opposite
            // order a late record could be missed.
            const bool finished = producersDone.load() == kProducers;
            g.checkSynthMessages();
            if (finished && g.messageQueue.fillCount() == 0) break;
            if (std::chrono::steady_clock::now() > deadline) {
                timedOut = true;
                break;
            }
            std::this_thread::yield();
        }
    });
    // Joining comes before any assertion, because leaving the test with a joinable std::thread
    // terminates the process. It also makes the consumer's writes to the received vector visible
    // here without a lock.
    for (auto& t : producers) t.join();
    consumer.join();
    ASSERT_FALSE(timedOut);

    // Starts at -1 so that sequence number 0 counts as an advance.
    int last[kProducers] = {-1, -1, -1};
    int delivered[kProducers] = {0, 0, 0};
    int malformed = 0, outOfOrder = 0;
    for (const auto& r : synth.received) {
        // The range checks on type matter beyond the test's verdict: type indexes the arrays
        // below, so a malformed record must be skipped before it is used.
        const bool whole = r.type >= 0 && r.type < kProducers && r.b == static_cast<float>(r.type) &&
                           r.data >= 0 && r.data < kPerProducer && r.a == static_cast<float>(r.data) &&
                           r.time == ((static_cast<uint64_t>(r.type) << 32) | static_cast<uint32_t>(r.data));
        if (!whole) {
            ++malformed;
            continue;
        }
        // Using <= catches repeats as well as reordering. Gaps are accepted here, since flooding
        // may drop records; in the paced run the delivered count rules them out.
        if (r.data <= last[r.type]) ++outOfOrder;
        last[r.type] = r.data;
        ++delivered[r.type];
    }
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(outOfOrder, 0);
    for (int p = 0; p < kProducers; ++p) {
        SCOPED_TRACE(p);
        if (paced) {
            EXPECT_EQ(delivered[p], kPerProducer);
        } else {
            // Under load one producer may find the ring full for its whole run: drops are allowed.
            EXPECT_LE(delivered[p], kPerProducer);
        }
    }
    // Keeps the flooding run from passing with nothing delivered at all.
    EXPECT_GT(delivered[0] + delivered[1] + delivered[2], 0);
    EXPECT_EQ(g.messageQueue.fillCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(MessageQueue, MessageQueueStress, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names the two instances by mode, so a failure reads as Paced or
                             // Flooding instead of an index.
                             return info.param ? std::string("Paced") : std::string("Flooding");
                         });
