// qpdf without its old PointerHolder type.
#define POINTERHOLDER_TRANSITION 4

#include "pdf_fonts.h"

#include <hb-subset.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace nurvo::print {

namespace {

// The glyphs a CID font draws: with an identity CID-to-glyph map, every CID
// named in its width array (the writer lists exactly the glyphs it used).
void glyphs_of(QPDFObjectHandle font, std::set<unsigned>& into) {
    // The array mixes two forms, "c [w1 w2 ...]" and "first last w". For [3 [500 600] 10 12 700]
    // the loop collects 3 and 4, then 10, 11 and 12.
    QPDFObjectHandle w = font.getKey("/W");
    if (!w.isArray()) return;
    const int n = w.getArrayNItems();
    for (int i = 0; i < n;) {
        QPDFObjectHandle first = w.getArrayItem(i);
        // An entry that fits neither form ends the walk, because the start of the next one can no
        // longer be found. Glyphs gathered so far stay in the set.
        if (!first.isInteger()) return;
        const long long c = first.getIntValue();
        QPDFObjectHandle next = i + 1 < n ? w.getArrayItem(i + 1) : QPDFObjectHandle::newNull();
        if (next.isArray()) {  // c [w1 w2 ...]
            for (int k = 0; k < next.getArrayNItems(); ++k) into.insert(static_cast<unsigned>(c + k));
            i += 2;
        } else if (next.isInteger() && i + 2 < n) {  // first last w
            // The distance limit stops a damaged range from filling the set without end.
            for (long long g = c; g <= next.getIntValue() && g - c < 65536; ++g) into.insert(static_cast<unsigned>(g));
            i += 3;
        } else {
            return;
        }
    }
}

// Answers the reduced font, or an empty string when HarfBuzz cannot make one; the caller then
// keeps the whole font.
std::string subset_font(const std::string& font, const std::set<unsigned>& glyphs) {
    // The blob borrows the bytes of font without copying, so font must stay unchanged until the
    // face is destroyed.
    hb_blob_t* blob = hb_blob_create(font.data(), static_cast<unsigned>(font.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    // The face holds its own reference, so ours can go at once.
    hb_blob_destroy(blob);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    std::string out;
    if (input) {
        hb_set_t* keep = hb_subset_input_glyph_set(input);
        // Glyph 0 is the shape shown for a missing character, and a TrueType font is expected to
        // have it.
        hb_set_add(keep, 0);
        for (unsigned g : glyphs) hb_set_add(keep, g);
        // The pages name glyphs by number, so the numbers must stay put; the
        // shaping tables are no use once the glyphs are chosen.
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
        // These tags are added to the tables HarfBuzz already drops by default.
        hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
        for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "DSIG", "hdmx", "VDMX", "LTSH", "JSTF", "BASE", "MATH"})
            hb_set_add(drop, hb_tag_from_string(tag, 4));
        if (hb_face_t* cut = hb_subset_or_fail(face, input)) {
            hb_blob_t* bytes = hb_face_reference_blob(cut);
            unsigned length = 0;
            const char* data = hb_blob_get_data(bytes, &length);
            // Copied before the blob is released, because data points into it.
            if (data && length) out.assign(data, length);
            hb_blob_destroy(bytes);
            hb_face_destroy(cut);
        }
        hb_subset_input_destroy(input);
    }
    hb_face_destroy(face);
    return out;
}

} // namespace

// Works in two passes: first collect the glyphs wanted from each font file, then cut each file
// once. Nothing is written unless a font got smaller.
std::string subset_pdf_fonts(const std::string& path) {
    try {
        QPDF pdf;
        pdf.processFile(path.c_str());
        // Each font file and the glyphs drawn from it, over every font that shares it.
        std::map<QPDFObjGen, std::pair<QPDFObjectHandle, std::set<unsigned>>> files;
        for (QPDFObjectHandle o : pdf.getAllObjects()) {
            if (!o.isDictionary() || !o.getKey("/Subtype").isNameAndEquals("/CIDFontType2")) continue;
            QPDFObjectHandle map = o.getKey("/CIDToGIDMap");
            // Widths are listed by CID, which is the glyph number only under an identity map. A
            // map stream or another name would make us keep the wrong glyphs; a missing map is
            // taken as identity.
            if (map.isStream() || (!map.isNull() && !map.isNameAndEquals("/Identity"))) continue;
            QPDFObjectHandle file = o.getKey("/FontDescriptor").isDictionary()
                                        ? o.getKey("/FontDescriptor").getKey("/FontFile2")
                                        : QPDFObjectHandle::newNull();
            if (!file.isStream()) continue;
            // Keyed by the font file's object, so two fonts sharing one file add to one set.
            // Cutting for the first alone would lose the second's glyphs.
            auto& entry = files[file.getObjGen()];
            entry.first = file;
            glyphs_of(o, entry.second);
        }
        bool changed = false;
        for (auto& [id, entry] : files) {
            // An empty set means the widths told us nothing, not that no glyph is drawn, so the
            // font stays whole.
            if (entry.second.empty()) continue;
            // HarfBuzz needs the font itself, so this asks for the stream with its filters undone.
            std::shared_ptr<Buffer> data = entry.first.getStreamData();
            const std::string whole(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            const std::string cut = subset_font(whole, entry.second);
            if (cut.empty() || cut.size() >= whole.size()) continue;
            // The new bytes are plain, so the old filter and its parameters must go; a reader
            // would otherwise try to decode them. The writer compresses the stream again.
            entry.first.replaceStreamData(cut, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            // Length1 states the uncompressed size of the font and must match the new bytes.
            entry.first.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(cut.size())));
            changed = true;
        }
        if (!changed) return "";
        // qpdf reads objects from the original as it needs them, so the output goes to a
        // neighbouring file first. Being in the same folder also lets rename replace the original
        // in one step.
        const std::string part = path + ".part";
        {
            // The inner block ends the writer before the rename, so the finished file is closed by
            // then.
            QPDFWriter writer(pdf, part.c_str());
            writer.setCompressStreams(true);
            writer.setObjectStreamMode(qpdf_o_preserve);
            writer.write();
        }
        if (std::rename(part.c_str(), path.c_str()) != 0) {
            std::remove(part.c_str());
            return "the smaller PDF could not replace the first one";
        }
        return "";
    } catch (const std::exception& e) {
        return std::string("the PDF's fonts could not be made smaller: ") + e.what();
    }
}

} // namespace nurvo::print
