#include "RDJsonValueBuilder.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

using Member = std::pair<std::string, QJsonValue>;

// RFC 8259 4: names within an object SHOULD be unique; where they are not, the last one counts,
// as it did with Qt's parser.
// QJsonObject keeps its keys sorted and makes room for a key by moving every later one, so keys
// inserted in ascending order cost a search each, where a hostile order costs a move of all
// members per key (measured: 100,000 keys inserted in reverse order 7.5 s, in order 0.18 s).
// Sorting first also brings repeated keys together; the stable sort keeps them in document
// order, so the last one is the one inserted. UTF-8 byte order is Qt's order for ASCII keys.
QJsonObject objectOf(std::vector<Member>& members)
{
    const auto byKey = [](const Member& a, const Member& b) { return a.first < b.first; };
    // Qt writes its keys in order, so the peers' JSON mostly comes sorted already.
    if (!std::is_sorted(members.begin(), members.end(), byKey))
        std::stable_sort(members.begin(), members.end(), byKey);
    QJsonObject object;
    const size_t count = members.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + 1 < count && members[i + 1].first == members[i].first)
            continue;
        const std::string& key = members[i].first;
        // Most keys are ASCII; Qt stores those as Latin-1 anyway, with no QString made.
        if (std::all_of(key.begin(), key.end(), [](char c) { return (c & 0x80) == 0; }))
            object.insert(QLatin1String(key.data(), int(key.size())), members[i].second);
        else
            object.insert(QString::fromUtf8(key.data(), int(key.size())), members[i].second);
    }
    return object;
}

} // namespace

bool RDJsonValueBuilder::beginObject()
{
    return begin(true);
}

bool RDJsonValueBuilder::beginArray()
{
    return begin(false);
}

bool RDJsonValueBuilder::begin(bool object)
{
    if (m_depth >= kMaxDepth)
        return false;
    if (m_depth == int(m_open.size()))
        m_open.emplace_back();
    m_open[size_t(m_depth++)].object = object;
    return true;
}

void RDJsonValueBuilder::key(const char* text, size_t length)
{
    if (m_depth > 0)
        m_open[size_t(m_depth - 1)].key.assign(text, length);
}

void RDJsonValueBuilder::value(QJsonValue value)
{
    if (m_depth == 0) {
        m_result = std::move(value);
        return;
    }
    Open& open = m_open[size_t(m_depth - 1)];
    if (open.object)
        open.members.emplace_back(std::move(open.key), std::move(value));
    else
        open.array.append(value);
}

void RDJsonValueBuilder::endObject()
{
    if (m_depth == 0)
        return;
    Open& open = m_open[size_t(--m_depth)];
    const QJsonObject object = objectOf(open.members);
    open.members.clear();
    value(object);
}

void RDJsonValueBuilder::endArray()
{
    if (m_depth == 0)
        return;
    Open& open = m_open[size_t(--m_depth)];
    const QJsonArray array = std::move(open.array);
    open.array = QJsonArray();
    value(array);
}

QJsonValue RDJsonValueBuilder::number(double value)
{
    // 2^63 itself is out of range; every whole double below it converts exactly.
    if (std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(value);
}
