#pragma once
// The rights list shown by the user dialogs: one check-box row per right, in
// table order, labelled from the language pack. UI thread.
#include <QTreeWidget>
#include <string>

class CLangMan;
struct UserRow;

class RightsList : public QTreeWidget {
 public:
  // Control id 1005; one column titled string 103, 280 pixels wide.
  RightsList(QWidget* parent, CLangMan& lang);
  // Row i checked when name is not empty and the found user is "admin" or
  // holds right i.
  void ShowRights(const std::string& name, const UserRow& found);
  // Each checked row's right name followed by ",".
  std::string CollectCheckedRights() const;

  // Tall enough for every right in the font in use (the Chinese rows are
  // taller), never less: no right hides below the list.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};
