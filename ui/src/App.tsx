import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { ChatPanel } from "./components/ChatPanel";
import { WhatsNewDialog } from "./about/WhatsNewDialog";
import { RenderBar } from "./components/RenderBar";
import { Sidebar } from "./components/Sidebar";
import { Toast } from "./components/Toast";
import { createController } from "./controller";
import { TemplatesScreen } from "./templates/TemplatesScreen";
import { agentDisplayName } from "./format";
import { t, translateBackend, useLanguage } from "./i18n";
import { PreviewPane } from "./preview/PreviewPane";
import { SettingsDialog } from "./settings/SettingsDialog";
import { SetupScreen } from "./setup/SetupScreen";
import { DRAG_REGION } from "./shell";
import {
  agentInstalled,
  canRender,
  chatAgent,
  createStore,
  isBusy,
  renderBarShown,
  renderStateOf,
  turnRunning,
  type Store,
} from "./state";
import type { StartRequests } from "./api";
import type { LeftOut, ProjectFiles } from "./types";

const dragRegion = { [DRAG_REGION]: "" };
const NO_FILES: ProjectFiles = {};
const NO_LEFT_OUT: LeftOut[] = [];

/** Counts changes of the loaded project's file texts, so the preview knows when to rebuild. */
function useRevision(files: ProjectFiles | null): number {
  const seen = useRef<{ files: ProjectFiles | null; revision: number }>({ files, revision: 0 });
  if (seen.current.files !== files) seen.current = { files, revision: seen.current.revision + 1 };
  return seen.current.revision;
}

export function App(props: { store?: Store; startRequests?: StartRequests }) {
  useLanguage();
  const store = useMemo(() => props.store ?? createStore(), [props.store]);
  const controller = useMemo(() => createController(store), [store]);
  const s = useSyncExternalStore(store.subscribe, store.get);

  // Answers to requests sent before the page was drawn serve its first start only.
  const sent = useRef(props.startRequests);
  useEffect(() => {
    const stopListening = controller.listenToBackend();
    const early = sent.current;
    sent.current = undefined;
    // A failed start-up request leaves the empty frame for the rest of the run.
    controller.start(early).catch(() => {});
    return stopListening;
  }, [controller]);

  // After start-up and each time the set-up screen closes; reopening it supersedes the check.
  useEffect(() => {
    if (!s.started || s.setupOpen) return;
    return controller.checkWhatsNew();
  }, [controller, s.started, s.setupOpen]);

  const loaded = s.loaded;
  const files = loaded?.files ?? null;
  const revision = useRevision(files);

  if (!s.started) return <div className="frame-empty" {...dragRegion} data-testid="empty-frame" />;

  const agent = chatAgent(s);
  const projectId = loaded?.meta.id ?? null;
  const title = s.templatesOpen
    ? t("templates")
    : loaded
      ? translateBackend(loaded.meta.title)
      : "Zentrope";

  let workspace;
  if (s.setupOpen) {
    workspace = (
      <SetupScreen
        deps={s.deps}
        checkFailure={s.depsFailure}
        onRefresh={controller.refreshDeps}
        onClose={() => store.dispatch({ type: "setup", open: false })}
      />
    );
  } else if (s.templatesOpen) {
    workspace = (
      <TemplatesScreen
        onCopy={controller.copyTemplate}
        onClose={() => store.dispatch({ type: "templates", open: false })}
      />
    );
  } else {
    workspace = (
      <div className="studio">
        <ChatPanel
          key={projectId ?? "none"}
          dir={loaded?.dir ?? null}
          chat={loaded?.chat ?? []}
          hasOlder={(loaded?.chatBefore ?? 0) > 0}
          onOlder={() => {
            if (projectId) void controller.loadOlderChat(projectId);
          }}
          liveTurn={projectId ? (s.liveTurns[projectId] ?? null) : null}
          agentName={agentDisplayName(agent)}
          agentInstalled={agentInstalled(s, agent)}
          onSend={(text, attachments) => void controller.sendPrompt(text, attachments)}
          onStop={controller.stopTurn}
        />
        <div className="stage">
          <PreviewPane
            projectId={projectId}
            files={files ?? NO_FILES}
            leftOut={loaded?.leftOut ?? NO_LEFT_OUT}
            busy={projectId ? turnRunning(s, projectId) : false}
            revision={revision}
          />
          {loaded && renderBarShown(s) && (
            <RenderBar
              state={renderStateOf(s, loaded.meta.id)}
              hasLastRender={!!loaded.meta.lastRender}
              canStart={canRender(s)}
              onStart={() => void controller.startRender()}
              onCancel={() => controller.cancelRender(loaded.meta.id)}
              onSaveAs={() => void controller.saveRenderAs(loaded.meta)}
              onShowInFolder={() => void controller.revealRender(loaded.meta.id)}
            />
          )}
        </div>
      </div>
    );
  }

  return (
    <div className="frame">
      <Sidebar
        projects={s.projects}
        loadedId={projectId}
        isBusy={(id) => isBusy(s, id)}
        onNewVideo={() => {
          store.dispatch({ type: "templates", open: false });
          void controller.createProject();
        }}
        onTemplates={() => {
          store.dispatch({ type: "setup", open: false });
          store.dispatch({ type: "templates", open: true });
        }}
        onOpen={(id) => {
          store.dispatch({ type: "templates", open: false });
          void controller.loadProject(id);
        }}
        onDelete={(project) => void controller.deleteProject(project)}
        onSetup={() => void controller.openSetup()}
        onSettings={controller.openSettings}
      />
      <main className="workspace">
        <header className="title-bar" {...dragRegion}>
          <span className="title-text" {...dragRegion}>
            {title}
          </span>
        </header>
        {workspace}
      </main>
      <Toast text={s.toast} onDismiss={() => controller.toast(null)} />
      {s.settings && s.settingsOpen && (
        <SettingsDialog
          settings={s.settings}
          section={s.settingsSection}
          accountNotice={s.accountNotice}
          onSave={(settings) => void controller.saveSettings(settings)}
          onClose={() => store.dispatch({ type: "settingsDialog", open: false })}
          onWhatsNew={controller.openWhatsNew}
        />
      )}
      {s.whatsNew && <WhatsNewDialog entries={s.whatsNew} onClose={controller.closeWhatsNew} />}
    </div>
  );
}
