#pragma once
// The navigation gate: whether the sidebar and the logo button (btnSetting) take
// taps. Every wait of the front-end closes it and opens it again; each names the
// set of widgets it closes here, so that this is the one place that writes them
// and the form's `sidebar_enabled` flag.
//
// The rules, which the callers rely on and which are stated here only:
//  * The gate keeps no state of its own: no count of who closed it, no memory of
//    an earlier close. An open gives back its whole set, whoever closed it. So
//    every notice opens navigation whatever closed it: an ordinary ECU status
//    report (Sidebar), "SAVSUC" (Connecting, then the busy overlay's hiding),
//    every hiding of the busy overlay (BusyWait), a DTC report while another page
//    shows (the DTC page's wait ends: DtcWait).
//  * Only the document viewer leaves the items' flags alone, closing and opening
//    (Document): after its hiding the items have the flags they had.
//  * Opening one set never closes another, and closing one never opens another.
namespace diag {

struct Form;

class NavigationGate {
 public:
  // The sets of widgets a caller closes and opens again.
  enum class Variant {
    // The sidebar's items (and the flag): an ECU status report opens them.
    Sidebar,
    // The logo button alone: the first message of the diagnostic service opens it.
    Logo,
    // The items and the logo button: at start and while an ECU connects.
    Connecting,
    // The items, the list itself and the logo button: the DTC page's wait.
    DtcWait,
    // As DtcWait, and the logo button's signals blocked while it is shut; closing
    // also takes its focus, for good: the busy overlay's wait.
    BusyWait,
    // The list and the logo button, the items keeping their flags: the document
    // viewer over the DTC page.
    Document,
  };

  explicit NavigationGate(Form& form) : form_(form) {}
  NavigationGate(const NavigationGate&) = delete;
  NavigationGate& operator=(const NavigationGate&) = delete;

  void close(Variant variant);
  void open(Variant variant);
  // True while sidebar and logo-button taps are acted on.
  bool is_open() const;

 private:
  void set_items_enabled(bool enabled);
  Form& form_;
};

}  // namespace diag
