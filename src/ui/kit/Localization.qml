pragma Singleton
import QtQml
import Plendix.Kit

// Texts for the views, by dotted key. Both functions read the revision, so a
// binding that calls them is evaluated again whenever the language changes.
QtObject {
    function text(key: string): string {
        return ViewLocalization.revision >= 0 ? ViewLocalization.lookUp(key) : key
    }

    // Arguments fill the text's "%@" and "%d" conversions in order.
    function format(key: string, args: list<var>): string {
        return ViewLocalization.revision >= 0 ? ViewLocalization.formatted(key, args) : key
    }
}
