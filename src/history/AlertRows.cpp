/*
 * Reads and writes the history store's alerts table for the alert queue. A row is added with its
 * delivery state, due pending rows are fetched in id order, each row is updated after a try, and
 * the newest rows are listed. Every text crosses between code page 936 and UTF-8 here, and all the
 * selects share one column list that ReadRow reads by position.
 */
#include "history/AlertRows.h"

#include "platform/Codepage.h"

namespace norvex {
namespace {

// ReadRow reads columns by index, so this order must match its indices 0 to 11.
constexpr std::string_view kColumns =
    "id, t, event, subject, title, body, channel, state, attempts, next_t, done_t, error";

AlertRow ReadRow(const SqliteStatement &st) {
    AlertRow r;
    r.id = st.Int(0);
    r.message.time = st.Int(1);
    // created has no column of its own; it is read back from the same t as message.time.
    r.created = r.message.time;
    // An event name that does not parse reads as AlertEvent::Test rather than failing the read.
    r.message.event = ParseAlertEvent(st.Text(2)).value_or(AlertEvent::Test);
    r.message.subject = Utf8ToCp936(st.Text(3));
    r.message.title = Utf8ToCp936(st.Text(4));
    r.message.body = Utf8ToCp936(st.Text(5));
    r.channel = Utf8ToCp936(st.Text(6));
    r.state = ParseAlertDelivery(st.Text(7));
    r.attempts = static_cast<int>(st.Int(8));
    r.nextAt = st.Int(9);
    // A NULL done_t reads as 0, the value that UpdateAlertRow writes back as NULL.
    r.doneAt = st.OptInt(10).value_or(0);
    r.lastError = st.IsNull(11) ? std::string() : Utf8ToCp936(st.Text(11));
    return r;
}

} // namespace

int64_t AddAlertRow(HistoryStore &store, const AlertRow &row) {
    SqliteStatement st = store.Db().Prepare(
        "INSERT INTO alerts(t, event, subject, title, body, channel, state, attempts, next_t, "
        "done_t, error) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL)");
    st.Bind(1, row.created)
        .Bind(2, AlertEventName(row.message.event))
        .Bind(3, Cp936ToUtf8(row.message.subject))
        .Bind(4, Cp936ToUtf8(row.message.title))
        .Bind(5, Cp936ToUtf8(row.message.body))
        .Bind(6, Cp936ToUtf8(row.channel))
        .Bind(7, AlertDeliveryName(row.state))
        .Bind(8, row.attempts)
        .Bind(9, row.nextAt);
    st.Run();
    // Returns the id of the row just inserted through this connection.
    return store.Db().QueryInt("SELECT last_insert_rowid()");
}

std::vector<AlertRow> DueAlertRows(HistoryStore &store, int64_t now) {
    SqliteStatement st =
        store.Db().Prepare(std::string("SELECT ") + std::string(kColumns) +
                           " FROM alerts WHERE state = 'pending' AND next_t <= ? ORDER BY id");
    st.Bind(1, now);
    std::vector<AlertRow> rows;
    while (st.Step())
        rows.push_back(ReadRow(st));
    return rows;
}

void UpdateAlertRow(HistoryStore &store, const AlertRow &row) {
    SqliteStatement st = store.Db().Prepare(
        "UPDATE alerts SET state = ?, attempts = ?, next_t = ?, done_t = ?, error = ? "
        "WHERE id = ?");
    st.Bind(1, AlertDeliveryName(row.state))
        .Bind(2, row.attempts)
        .Bind(3, row.nextAt)
        .Bind(4, row.doneAt ? std::optional<int64_t>(row.doneAt) : std::nullopt);
    // An empty lastError is stored as NULL, and ReadRow turns NULL back into an empty string.
    if (row.lastError.empty())
        st.BindNull(5);
    else
        st.Bind(5, Cp936ToUtf8(row.lastError));
    st.Bind(6, row.id);
    st.Run();
}

std::vector<AlertRow> RecentAlertRows(const HistoryStore &store, size_t limit) {
    // Newest first, with at most `limit` rows.
    SqliteStatement st = store.Db().Prepare(std::string("SELECT ") + std::string(kColumns) +
                                            " FROM alerts ORDER BY id DESC LIMIT ?");
    st.Bind(1, static_cast<int64_t>(limit));
    std::vector<AlertRow> rows;
    while (st.Step())
        rows.push_back(ReadRow(st));
    return rows;
}

} // namespace norvex
