// SPDX-License-Identifier: GPL-3.0-or-later
// The alert stand-in: one text field at most, actions run once by title after dismissal, typing
// and tapping refused once dismissed.

#include <gtest/gtest.h>

#include <memory>

#include "ui/alert/AlertController.h"

using namespace platform::ui;

TEST(AlertControllerTest, FieldActionsAndDismissal) {
    auto alert = std::make_shared<AlertController>("Title", "Message");
    EXPECT_EQ(alert->textField(), nullptr);
    EXPECT_FALSE(alert->type("x"));  // no field yet
    EXPECT_TRUE(alert->addTextField([](AlertTextField& f) {
        f.text = "12";
        f.keyboardType = KeyboardType::decimalPad;
    }));
    EXPECT_FALSE(alert->addTextField());  // only one
    ASSERT_NE(alert->textField(), nullptr);
    EXPECT_EQ(alert->textField()->keyboardType, KeyboardType::decimalPad);

    std::string seen;
    int cancels = 0;
    alert->addAction({"Cancel", AlertActionStyle::cancel, [&] { ++cancels; }});
    alert->addAction({"Set", AlertActionStyle::normal, [&] { seen = alert->textField()->text; }});
    EXPECT_EQ(alert->actionTitles(), (std::vector<std::string>{"Cancel", "Set"}));

    EXPECT_FALSE(alert->tapAction("Nope"));
    EXPECT_FALSE(alert->dismissed());
    EXPECT_TRUE(alert->type("74"));
    EXPECT_TRUE(alert->tapAction("Set"));
    EXPECT_EQ(seen, "74");
    EXPECT_TRUE(alert->dismissed());
    // Dismissed: a second tap or typing does nothing.
    EXPECT_FALSE(alert->tapAction("Cancel"));
    EXPECT_FALSE(alert->type("1"));
    EXPECT_EQ(cancels, 0);
}

TEST(AlertControllerTest, ActionWithoutHandlerAndHandlerDroppingTheAlert) {
    auto alert = std::make_shared<AlertController>("T", "M");
    alert->addAction({"Cancel", AlertActionStyle::cancel, nullptr});
    EXPECT_TRUE(alert->tapAction("Cancel"));

    // A handler that releases the last reference to its alert still runs to the end.
    auto owner = std::make_shared<std::shared_ptr<AlertController>>(std::make_shared<AlertController>("T", "M"));
    bool ran = false;
    AlertController* raw = owner->get();
    raw->addAction({"Go", AlertActionStyle::normal, [owner, &ran] {
                        owner->reset();
                        ran = true;
                    }});
    std::weak_ptr<AlertController> weak = *owner;
    {
        auto keep = *owner;  // held by the caller while tapping, as a presenter would
        EXPECT_TRUE(keep->tapAction("Go"));
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(weak.expired());
}
