#pragma once

// A project as the editor builds one: objects of the built-in inputs (movie, image, text, figure), each
// with its standard output and two filters, file paths and texts of their own, every other object with
// two mid-points and moving position keys, and every tenth pair of objects grouped. The built-in effects
// must be registered (Effect::EffectService).

#include "edit/EffectManager.h"
#include "edit/model/Project.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItemFile.h"

#include <memory>
#include <string>

namespace Test {

inline constexpr int kEditorLayersPerScene = 20;

inline void fillEditorProject(Edit::Project& project, int objects, int objectsPerScene) {
    static constexpr const char* kInputs[] = {"動画ファイル", "画像ファイル", "テキスト", "図形"};
    static constexpr const char* kFilters[][2] = {
        {"座標", "ぼかし"}, {"拡大率", "透明度"}, {"回転", "ぼかし"}, {"座標", "反転"}};
    std::shared_ptr<Edit::Group> group;
    for (int i = 0; i < objects; ++i) {
        const int inScene = i % objectsPerScene;
        std::shared_ptr<Edit::Scene> scene = project.getOrCreateScene(i / objectsPerScene);
        const int start = (inScene / kEditorLayersPerScene) * 100;
        std::shared_ptr<Edit::Object> object =
            scene->createObject(kInputs[i % 4], inScene % kEditorLayersPerScene, start, start + 89);
        Edit::EffectManager effects(*object);
        effects.setEffectByName(kFilters[i % 4][0]);
        effects.setEffectByName(kFilters[i % 4][1]);
        if (i % 2 == 0) {
            object->addSection(start + 30);
            object->addSection(start + 60);
        }
        for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects) {
            for (Effect::EffectItem* item : effect->itemList) {
                if (item->typeCode == Effect::EffectItem::File)
                    item->setFilePath("/home/user/media/clip" + std::to_string(i) + ".mp4");
                else if (item->typeCode == Effect::EffectItem::Text)
                    item->fromString("Title " + std::to_string(i));
                else if (i % 2 == 0 && effect->effectType == Effect::EffectBase::kOutput && item->name == "X")
                    item->fromString("0.00,100.00,200.00,300.00,直線移動,0");
                else if (i % 2 == 0 && effect->effectType == Effect::EffectBase::kOutput && item->name == "Y")
                    item->fromString("10.00,20.00,30.00,40.00,補間移動,0");
            }
        }
        if (i % 20 == 0)
            group = std::make_shared<Edit::Group>();
        if (i % 20 < 2)
            object->setGroup(group);
        if (inScene == objectsPerScene - 1 || i == objects - 1)
            scene->updateLayerObjectList();
    }
}

} // namespace Test
