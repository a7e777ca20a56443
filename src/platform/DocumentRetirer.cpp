// SPDX-License-Identifier: GPL-3.0-or-later
// DocumentRetirer: fresh documents for new texts, old ones freed on idle.
#include "platform/DocumentRetirer.h"

#include "platform/RichEditDetail.h"

#include <QPlainTextDocumentLayout>
#include <QTimer>

namespace peruka::platform {

void DocumentRetirer::renewDocument()
{
    if (d.doc->blockCount() < kRenewBlocks)
        return;
    QTextDocument* old = d.doc;
    auto* fresh = new QTextDocument(d.q);
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    fresh->setDefaultFont(old->defaultFont());
    fresh->setDefaultTextOption(old->defaultTextOption());
    fresh->setDocumentMargin(old->documentMargin());
    fresh->setUseDesignMetrics(old->useDesignMetrics());
    fresh->setMaximumBlockCount(old->maximumBlockCount());
    fresh->setUndoRedoEnabled(old->isUndoRedoEnabled());
    QObject::disconnect(old, nullptr, d.q, nullptr);
    // Taken from the widget, which would delete a document of its own.
    old->setParent(d.q);
    d.w->setDocument(fresh);
    d.doc = fresh;
    d.connectDocument();
    // One waiting at most: one given up before and not freed yet saw
    // no paint since, so nobody waits for the paint it was kept back for
    // (texts set one after another in a loop hold one spare document,
    // not one each).
    freeRetired();
    if (!d.w->isVisible()) {
        delete old;
        return;
    }
    retired.push_back(old);
}

void DocumentRetirer::freeRetired()
{
    for (QTextDocument* old : retired)
        delete old;
    retired.clear();
}

// Called after a paint: the documents given up go on idle.
void DocumentRetirer::scheduleRetire()
{
    if (retired.empty() || retireScheduled)
        return;
    retireScheduled = true;
    QTimer::singleShot(0, d.q, [this] {
        retireScheduled = false;
        freeRetired();
    });
}

} // namespace peruka::platform
