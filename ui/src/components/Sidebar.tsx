import { LayoutGrid, Plus, Settings as SettingsIcon, Trash2, Wrench } from "lucide-react";
import { t, translateBackend, useLanguage } from "../i18n";
import { DRAG_REGION } from "../shell";
import type { ProjectMeta } from "../types";

export interface SidebarProps {
  projects: ProjectMeta[];
  loadedId: string | null;
  isBusy(id: string): boolean;
  onNewVideo(): void;
  onTemplates(): void;
  onOpen(id: string): void;
  onDelete(project: ProjectMeta): void;
  onSetup(): void;
  onSettings(): void;
}

export function Sidebar(props: SidebarProps) {
  useLanguage();
  return (
    <aside className="sidebar">
      <div className="drag-strip" {...{ [DRAG_REGION]: "" }} />
      <div className="brand">
        <img className="logo logo-light" src="/logo-black.svg" alt="" />
        <img className="logo logo-dark" src="/logo-white.svg" alt="" />
        <span className="brand-name">Zentrope</span>
      </div>
      <nav className="side-actions">
        <button type="button" className="side-button" onClick={props.onNewVideo}>
          <Plus size={16} aria-hidden />
          {t("newVideo")}
        </button>
        <button type="button" className="side-button" onClick={props.onTemplates}>
          <LayoutGrid size={16} aria-hidden />
          {t("templates")}
        </button>
      </nav>
      <ul className="project-list" data-testid="project-list">
        {props.projects.map((project) => {
          const title = translateBackend(project.title);
          const active = project.id === props.loadedId;
          return (
            <li key={project.id} className={`project-row${active ? " active" : ""}`}>
              <button
                type="button"
                className="project-open"
                title={title}
                aria-current={active ? "true" : undefined}
                onClick={() => props.onOpen(project.id)}
              >
                {props.isBusy(project.id) && <span className="busy-dot" role="img" aria-label={t("working")} />}
                <span className="project-title">{title}</span>
              </button>
              <button
                type="button"
                className="project-delete"
                aria-label={t("deleteItem", { name: title })}
                title={t("deleteItem", { name: title })}
                onClick={() => props.onDelete(project)}
              >
                <Trash2 size={14} aria-hidden />
              </button>
            </li>
          );
        })}
      </ul>
      <div className="side-footer">
        <button type="button" className="side-button" onClick={props.onSetup}>
          <Wrench size={16} aria-hidden />
          {t("setup")}
        </button>
        <button type="button" className="side-button" onClick={props.onSettings}>
          <SettingsIcon size={16} aria-hidden />
          {t("settings")}
        </button>
      </div>
    </aside>
  );
}
