// The Sources tab: adding, replacing and deleting data folders, and what the dialog
// does with the folder in hand when its row goes.
#include <gtest/gtest.h>

#include "tests/catalogue/items_list_fixture.h"

namespace vorn_test {
namespace {

using platform::TPromptAnswer;

using SourcesTest = ItemsListTest;

// Returns the prompt's text only when exactly one prompt with that id was shown, and "<asked N
// times>" otherwise. A missing or repeated prompt then shows its count in the failure.
std::string TextOf(const platform::TScriptedPrompter& prompter, const std::string& id) {
    const auto asked = prompter.AskedWithId(id);
    return asked.size() == 1 ? asked[0].Prompt.Text : "<asked " + std::to_string(asked.size()) + " times>";
}

TEST_F(SourcesTest, AddEndsTheFolderWithDelimiterAndRefusesDuplicates) {
    // "/data/a" is stored as "/data/a/" without any prompt.
    form_.EdtSrcDirectory = "/data/a";
    form_.EdtSrcSource = "Morva";
    form_.BtnAddClick();
    EXPECT_EQ(SourceRows(), std::vector<std::string>{"+/data/a/;Morva"});
    EXPECT_TRUE(form_.Modified);
    EXPECT_TRUE(AskedIds().empty());

    // Once the "/" is added, both spellings are the same folder, so each is refused and the list
    // keeps its one row.
    for (const char* typed : {"/data/a", "/data/a/"}) {
        SCOPED_TRACE(typed);
        // Clearing the prompter lets TextOf count only this round's prompts.
        prompter_.Clear();
        form_.EdtSrcDirectory = typed;
        form_.EdtSrcSource = "rorUror";
        form_.BtnAddClick();
        EXPECT_EQ(TextOf(prompter_, "source-add-exists"), "Can't add new record - directory already exist");
        EXPECT_EQ(SourceRows(), std::vector<std::string>{"+/data/a/;Morva"});
    }
}

TEST_F(SourcesTest, EmptyFieldsAreRefusedWithTheFieldToFocus) {
    struct Case {
        std::string directory, source;
        std::string id, text, focus;
    };
    const Case cases[] = {
        {"", "Morva", "source-directory-empty", "Directory name cannot be empty", "EdtSrcDirectory"},
        {"/data/b", "", "source-empty", "Source cannot be empty", "EdtSrcSource"},
    };
    for (const Case& c : cases) {
        // Add and Replace check the fields the same way, name the field to focus in FocusRequest,
        // and add nothing.
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(c.id + (replace ? " replace" : " add"));
            prompter_.Clear();
            form_.EdtSrcDirectory = c.directory;
            form_.EdtSrcSource = c.source;
            replace ? form_.BtnReplaceClick() : form_.BtnAddClick();
            EXPECT_EQ(TextOf(prompter_, c.id), c.text);
            EXPECT_EQ(form_.FocusRequest, c.focus);
            EXPECT_TRUE(dm_.TblSources.IsEmpty());
        }
    }
    form_.EdtSrcDirectory = "/data/b";
    form_.EdtSrcSource = "Morva";
    // With both fields filled the check passes and clears the focus request.
    EXPECT_TRUE(form_.CheckSourceFields());
    EXPECT_EQ(form_.FocusRequest, "");
}

TEST_F(SourcesTest, ReplaceChangesTheCurrentRowAndFollowsTheSelectedFolder) {
    AddSource("/data/a/", "Morva");
    AddSource("/data/b/", "Morva");
    form_.EdtPath = "/data/a/";
    // Record numbers start at 1, so this selects the "/data/a/" row and the editor fields take its
    // values.
    dm_.TblSources.SetRecNo(1);
    EXPECT_EQ(form_.EdtSrcDirectory, "/data/a/");  // the editor follows the grid

    // Replacing with another row's folder is refused just as Add refuses it, and the model stays
    // unmodified.
    form_.EdtSrcDirectory = "/data/b";
    form_.BtnReplaceClick();
    EXPECT_EQ(TextOf(prompter_, "source-edit-exists"), "Can't edit record - directory already exist");
    EXPECT_EQ(SourceRows(), (std::vector<std::string>{"+/data/a/;Morva", "+/data/b/;Morva"}));
    EXPECT_FALSE(form_.Modified);

    // The row's own folder with another source is no duplicate.
    form_.EdtSrcDirectory = "/data/a/";
    form_.EdtSrcSource = "rorUror";
    form_.BtnReplaceClick();
    EXPECT_EQ(SourceRows(), (std::vector<std::string>{"+/data/a/;rorUror", "+/data/b/;Morva"}));

    // The row being replaced holds the folder that EdtPath names, so EdtPath moves with it to
    // "/data/c/".
    form_.EdtSrcDirectory = "/data/c";
    form_.BtnReplaceClick();
    EXPECT_EQ(SourceRows(), (std::vector<std::string>{"+/data/c/;rorUror", "+/data/b/;Morva"}));
    EXPECT_EQ(form_.EdtPath, "/data/c/");
    EXPECT_TRUE(form_.Modified);
}

TEST_F(SourcesTest, DeleteAsksAndNeverEmptiesTheList) {
    AddSource("/data/a/", "Morva");
    // The last remaining row is never deleted, and the refusal comes without a confirming
    // question.
    form_.BtnDeleteClick();
    EXPECT_EQ(TextOf(prompter_, "sources-empty"), "Data source list cannot be empty");
    EXPECT_EQ(SourceRows().size(), 1u);

    AddSource("/data/b/", "rorUror");
    form_.EdtPath = "/data/a/";
    dm_.TblSources.SetRecNo(1);
    // No and Cancel both keep the row and leave the model unmodified.
    for (const TPromptAnswer answer : {TPromptAnswer::No, TPromptAnswer::Cancel}) {
        prompter_.Clear();
        Answer(answer);
        form_.BtnDeleteClick();
        EXPECT_EQ(TextOf(prompter_, "confirm-delete-source"), "A you sure you want to delete selected record?");
        EXPECT_EQ(SourceRows().size(), 2u);
    }
    EXPECT_FALSE(form_.Modified);

    // On Yes the selected row is removed, and EdtPath and the editor fields move to the remaining
    // row.
    Answer(TPromptAnswer::Yes);
    form_.BtnDeleteClick();
    EXPECT_EQ(SourceRows(), std::vector<std::string>{"+/data/b/;rorUror"});
    EXPECT_EQ(form_.EdtPath, "/data/b/");
    EXPECT_EQ(form_.EdtSrcDirectory, "/data/b/");
    EXPECT_EQ(form_.EdtSrcSource, "rorUror");
    EXPECT_TRUE(form_.Modified);  // so Apply and the close question know of it
}

TEST_F(SourcesTest, SavingAfterDeletingTheSelectedFolderKeepsEachFolderItsOwnItems) {
    // Two folders with one catalogue file each. Folder a is selected and saved, so FormShow loads
    // it as CurrentFolder.
    const std::string a = DataFolder("a"), b = DataFolder("b");
    AddSource(a, "Morva");
    AddSource(b, "Morva");
    const Item item_a{"AAA", 300, true, "AAA_M5", At(2024, 1, 1), "", "M5", false, false};
    const Item item_b{"BBB", 300, true, "BBB_M5", At(2023, 1, 1), "", "M5", false, false};
    WriteCatalogueFile(a, {item_a});
    WriteCatalogueFile(b, {item_b});
    form_.EdtPath = a;
    form_.SaveSettings();
    form_.FormShow();
    ASSERT_EQ(form_.CurrentFolder, a);

    // Deleting a's row moves the selection to b before the save.
    dm_.TblSources.SetRecNo(1);
    Answer(TPromptAnswer::Yes);
    form_.BtnDeleteClick();
    ASSERT_EQ(form_.EdtPath, b);
    form_.BtnSaveClick(true);

    // The save writes b's items into b's own file and leaves a's file with its single item.
    EXPECT_EQ(ReadCatalogueFile(b), std::vector<Item>{item_b});
    EXPECT_EQ(ReadCatalogueFile(a).size(), 1u);
    EXPECT_EQ(form_.CurrentFolder, b);
    // No offer is known yet: the item keeps the flags of its file.
    EXPECT_EQ(Flags(ReadItems(dm_.TblOptionsDir)), std::vector<std::string>{"BBB M5 A"});
}

}  // namespace
}  // namespace vorn_test
