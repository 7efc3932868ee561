// What views hear of: changes, scrolling, state, and nothing while controls are off.
#include <gtest/gtest.h>

#include "kivmemds_fixture.h"

namespace kiv::test {
namespace {

using KivmemViews = KivTest;

// Recorder keeps every notification in arrival order, so a test can compare the exact sequence or
// count one kind of event with Count.
class Recorder : public TKivDataObserver {
public:
    void DataEvent(TKivMemoryData&, TDataEvent event) override { events.push_back(event); }
    int Count(TDataEvent event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
    std::vector<TDataEvent> events;
};

TEST_F(KivmemViews, ChangesScrollsAndStatesAreAnnounced) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2});
    Recorder recorder;
    table.AddObserver(&recorder);
    // Adding the same pointer a second time must not double delivery: the check after First
    // expects exactly one scroll event.
    table.AddObserver(&recorder);  // once only

    table.First();
    EXPECT_EQ(recorder.events, (std::vector<TDataEvent>{TDataEvent::deDataSetScroll}));
    recorder.events.clear();
    table.Edit();
    table.FieldByName("N").SetAsInteger(5);
    table.Post();
    // Edit, then setting the field, then Post must give this order: a state update when editing
    // starts, a record change for the field, a state update when the post ends, and then one whole
    // data-set change.
    EXPECT_EQ(recorder.events, (std::vector<TDataEvent>{TDataEvent::deUpdateState, TDataEvent::deRecordChange,
                                                         TDataEvent::deUpdateState, TDataEvent::deDataSetChange}));
    recorder.events.clear();
    table.Delete();
    EXPECT_EQ(recorder.Count(TDataEvent::deDataSetChange), 1);
    table.SortOnFields("N");
    table.EmptyTable();
    // The count goes from 1 to 3, so SortOnFields and EmptyTable each add exactly one
    // deDataSetChange.
    EXPECT_EQ(recorder.Count(TDataEvent::deDataSetChange), 3);

    table.RemoveObserver(&recorder);
    recorder.events.clear();
    table.AppendRecord({int64_t{1}});
    // After RemoveObserver, even an append that changes the data must reach the recorder with
    // nothing.
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(KivmemViews, DisabledControlsHearOneChangeAtTheEnd) {
    TKivMemoryData table;
    OpenNumbers(table, {});
    Recorder recorder;
    table.AddObserver(&recorder);
    // Disabling nests: two DisableControls need two EnableControls. Everything from the fill and
    // from First is held back and collapses into the single deDataSetChange sent when the count
    // returns to zero.
    table.DisableControls();
    table.DisableControls();
    FillNumbers(table, {1, 2, 3});
    table.First();
    table.EnableControls();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(table.ControlsDisabled());
    table.EnableControls();
    EXPECT_EQ(recorder.events, (std::vector<TDataEvent>{TDataEvent::deDataSetChange}));
    EXPECT_FALSE(table.ControlsDisabled());
    table.EnableControls();  // unbalanced: ignored
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(KivmemViews, HooksRunEvenWithControlsDisabled) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2});
    int posts = 0, deletes = 0, scrolls = 0;
    table.AfterPost = [&](TKivMemoryData&) { ++posts; };
    table.AfterDelete = [&](TKivMemoryData&) { ++deletes; };
    table.AfterScroll = [&](TKivMemoryData& ds) {
        ++scrolls;
        // The AfterScroll hook must always see browse state, so it never fires while a record is
        // still being edited or posted.
        EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    };
    table.DisableControls();
    FillNumbers(table, {3});
    table.First();
    table.Next();
    table.Delete();
    table.EnableControls();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(scrolls, 3);
}

TEST_F(KivmemViews, AnObserverMayLeaveWhileBeingTold) {
    TKivMemoryData table;
    OpenNumbers(table, {1});
    struct Leaver : TKivDataObserver {
        // Leaver removes itself during its first notification. Dispatch must survive that removal,
        // so the recorder still gets both events from First and Last, while leaver gets only one.
        void DataEvent(TKivMemoryData& ds, TDataEvent) override {
            ++calls;
            ds.RemoveObserver(this);
        }
        int calls = 0;
    } leaver;
    Recorder recorder;
    table.AddObserver(&leaver);
    table.AddObserver(&recorder);
    table.First();
    table.Last();
    EXPECT_EQ(leaver.calls, 1);
    EXPECT_EQ(recorder.events.size(), 2u);
}

}  // namespace
}  // namespace kiv::test
